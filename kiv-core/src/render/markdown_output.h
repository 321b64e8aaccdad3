#pragma once
// Markdown mode of a Renderer: chosen per template by a marker at the end of its name, it
// escapes every printed value that is not marked safe.

#include <string>
#include <string_view>

#include "lib/jinja/state.h"

namespace kiv {

inline constexpr std::string_view markdown_name_suffix{"\0md", 3};
inline constexpr std::string_view markdown_escape_mode = "markdown";

// "markdown" for a name that ends with the marker, else no escaping (whatever the extension).
std::string markdown_auto_escape(std::string_view template_name);

// Writes one `{{ }}` value: escaped for markdown in markdown mode, the engine's way otherwise.
jinja::Result<void> markdown_formatter(std::string& out, jinja::State& state, const jinja::Value& value);

}  // namespace kiv
