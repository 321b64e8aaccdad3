/*
 * Renders a configuration value only if it holds template syntax. Plain text skips the engine
 * altogether and keeps its outer white space, while rendered text is trimmed.
 */
#include "kiv-core/src/render/templated_value.h"

#include <fmt/format.h>

#include "kiv-core/src/render/limited.h"
#include "lib/jinja/environment.h"
#include "lib/text/white_space.h"

namespace kiv {

bool holds_template(std::string_view text) {
    return text.find("{{") != std::string_view::npos || text.find("{%") != std::string_view::npos;
}

base::Result<std::string> render_if_templated(const jinja::Environment& env, std::string_view label,
                                              const std::string& text) {
    if (!holds_template(text)) return text;
    auto rendered = env.render_string("value", text, jinja::Value());
    if (!rendered) {
        return base::fail(fmt::format("{} `{}`: {}", label, text, rendered.error().innermost().message()));
    }
    return std::string(text::trim_white_space(*rendered));
}

base::Result<std::string> render_if_templated(const Limited& limited, std::string_view label,
                                              const std::string& text) {
    // The other overload repeats this test, but it has to come before `environment()` is called,
    // so that plain values don't cause the Limited environment to be built.
    if (!holds_template(text)) return text;
    return render_if_templated(limited.environment(), label, text);
}

}  // namespace kiv
