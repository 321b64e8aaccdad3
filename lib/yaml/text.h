#pragma once
// Checks on raw text made before it reaches the parser.

#include <string_view>

namespace yaml {

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or code points above
// U+10FFFF) and hold no NUL byte, which only appears in text of another encoding.
bool is_utf8_text(std::string_view bytes);

// The text without the Unicode white space (the White_Space property) at both ends. The text
// must be valid UTF-8.
std::string_view trim_unicode_space(std::string_view text);

// The text without a UTF-8 byte-order mark at its very start.
std::string_view skip_utf8_bom(std::string_view text);

}  // namespace yaml
