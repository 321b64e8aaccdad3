#pragma once
// The Unicode White_Space characters: in code points, and in UTF-8 text found without decoding it.

#include <cstddef>
#include <string_view>

namespace text {

// The White_Space property: U+0009 to U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000 to
// U+200A, U+2028, U+2029, U+202F, U+205F and U+3000.
bool is_white_space(char32_t c);

// The byte length of the White_Space character that starts at `pos`, or 0 when none does.
std::size_t white_space_length_at(std::string_view text, std::size_t pos);
// The byte length of the White_Space character that ends just before `end`, or 0.
std::size_t white_space_length_before(std::string_view text, std::size_t end);

std::string_view trim_leading_white_space(std::string_view text);
std::string_view trim_trailing_white_space(std::string_view text);
std::string_view trim_white_space(std::string_view text);

std::u32string_view trim_leading_white_space(std::u32string_view text);
std::u32string_view trim_trailing_white_space(std::u32string_view text);
std::u32string_view trim_white_space(std::u32string_view text);

}  // namespace text
