#pragma once
// Checks on raw text made before it reaches the parser.

#include <string_view>

namespace yaml {

// True when the bytes are well-formed UTF-8 and hold no NUL byte, which only appears in text of
// another encoding.
bool is_utf8_text(std::string_view bytes);

// The text without a UTF-8 byte-order mark at its very start.
std::string_view skip_utf8_bom(std::string_view text);

}  // namespace yaml
