#pragma once
// Rendering one configuration value that may hold template syntax.

#include <string>
#include <string_view>

#include "lib/base/result.h"

namespace jinja {
class Environment;
}

namespace kiv {

class Limited;

// Whether the text holds "{{" or "{%"; "{#" alone is a comment and changes nothing a value means.
bool holds_template(std::string_view text);

// The text rendered and trimmed when it holds "{{" or "{%", else the text unchanged. A failure
// is "{label} `{text}`: {detail}", the detail taken from the innermost engine error.
base::Result<std::string> render_if_templated(const jinja::Environment& env, std::string_view label,
                                              const std::string& text);
// The same in the Limited environment, which is only built for a text that needs it.
base::Result<std::string> render_if_templated(const Limited& limited, std::string_view label,
                                              const std::string& text);

}  // namespace kiv
