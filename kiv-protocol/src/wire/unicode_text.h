#pragma once
// Unicode scalar values of UTF-8 text, and the white-space class as Unicode defines it.

#include <string>
#include <string_view>

namespace kiv {

// Bytes that are not valid UTF-8 each become U+FFFD.
std::u32string decode_utf8(std::string_view text);
bool is_valid_utf8(std::string_view text);
void append_utf8(std::string& out, char32_t c);
std::string encode_utf8(std::u32string_view text);

// The Unicode White_Space property.
bool is_unicode_white_space(char32_t c);

std::u32string_view trim_leading_white_space(std::u32string_view text);
std::u32string_view trim_trailing_white_space(std::u32string_view text);
std::u32string_view trim_white_space(std::u32string_view text);

}  // namespace kiv
