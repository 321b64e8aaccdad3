#pragma once
// Whether a template text compiles, asked of the template engine without rendering anything.

#include <optional>
#include <string_view>

#include "kiv-core/src/preflight/findings.h"

namespace kiv {

// Compiled in an environment with the engine's defaults and nothing of the program registered:
// names that the program provides are looked up only when a template renders.
std::optional<SyntaxProblem> check_template_syntax(std::string_view template_name, std::string_view text);

}  // namespace kiv
