/*
 * Picks the escape mode from a template's name and writes printed values in that mode.
 */
#include "kiv-core/src/render/markdown_output.h"

#include "kiv-protocol/src/options/markdown.h"

namespace kiv {

std::string markdown_auto_escape(std::string_view template_name) {
    if (template_name.ends_with(markdown_name_suffix)) return std::string(markdown_escape_mode);
    return {};
}

jinja::Result<void> markdown_formatter(std::string& out, jinja::State& state, const jinja::Value& value) {
    if (state.escape_mode() != markdown_escape_mode) return jinja::write_default(out, state, value);
    // A value without a text form returns its error before anything is added to `out`.
    auto text = jinja::text_of(value);
    if (!text) return std::unexpected(text.error());
    if (value.is_safe()) {
        out += *text;
    } else {
        out += escape_markdown(*text);
    }
    return {};
}

}  // namespace kiv
