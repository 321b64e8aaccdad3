/*
 * Screens raw text without copying it; NUL needs its own search because it is valid UTF-8.
 */
#include "lib/yaml/text.h"

#include "lib/text/utf8.h"

namespace yaml {

bool is_utf8_text(std::string_view bytes) {
    return bytes.find('\0') == std::string_view::npos && text::is_valid_utf8(bytes);
}

std::string_view skip_utf8_bom(std::string_view text) {
    return text.starts_with("\xEF\xBB\xBF") ? text.substr(3) : text;
}

}  // namespace yaml
