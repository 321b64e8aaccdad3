#include "kiv-core/src/preflight/template_syntax.h"

#include <string>

#include "lib/jinja/environment.h"

namespace kiv {

std::optional<SyntaxProblem> check_template_syntax(std::string_view template_name, std::string_view text) {
    // Built once and only read afterwards, so every thread compiles against it.
    static const jinja::Environment defaults;
    auto compiled = defaults.compile(std::string(template_name), std::string(text));
    if (compiled) return std::nullopt;
    const jinja::Error& error = compiled.error();
    SyntaxProblem problem{.line = std::nullopt, .message = error.message()};
    if (error.line != 0) problem.line = error.line;
    return problem;
}

}  // namespace kiv
