#pragma once
// The Unicode White_Space characters in UTF-8 text, found without decoding the text.

#include <cstddef>
#include <string_view>

namespace text {

// The byte length of the White_Space character that starts at `pos`, or 0 when none does.
std::size_t white_space_length_at(std::string_view text, std::size_t pos);
// The byte length of the White_Space character that ends just before `end`, or 0.
std::size_t white_space_length_before(std::string_view text, std::size_t end);

std::string_view trim_leading_white_space(std::string_view text);
std::string_view trim_white_space(std::string_view text);

}  // namespace text
