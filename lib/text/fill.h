#pragma once
// Filling UTF-8 text with blanks to a width in characters, for text tables whose columns line up.

#include <cstddef>
#include <string>
#include <string_view>

namespace text {

// The characters of the text: its bytes that are no continuation byte.
std::size_t utf8_character_count(std::string_view text);

// The text with blanks added until it holds `width` characters; a longer text stays whole.
std::string fill_to_characters(std::string_view text, std::size_t width);

}  // namespace text
