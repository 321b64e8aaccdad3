#include "kiv-core/src/render/templated_value.h"

#include <fmt/format.h>

#include "lib/jinja/environment.h"
#include "lib/text/white_space.h"

namespace kiv {

base::Result<std::string> render_if_templated(const jinja::Environment& env, std::string_view label,
                                              const std::string& text) {
    // "{#" alone is a comment and changes nothing a value means.
    if (text.find("{{") == std::string::npos && text.find("{%") == std::string::npos) return text;
    auto rendered = env.render_string("value", text, jinja::Value());
    if (!rendered) {
        return base::fail(fmt::format("{} `{}`: {}", label, text, rendered.error().innermost().message()));
    }
    return std::string(text::trim_white_space(*rendered));
}

}  // namespace kiv
