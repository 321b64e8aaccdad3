/*
 * Pads by code points, which may differ from the columns a terminal shows.
 */
#include "lib/text/fill.h"

#include "lib/text/utf8.h"

namespace text {

std::size_t utf8_character_count(std::string_view text) {
    std::size_t count = 0;
    for (char byte : text) count += is_utf8_continuation(byte) ? 0 : 1;
    return count;
}

std::string fill_to_characters(std::string_view text, std::size_t width) {
    std::string filled(text);
    const std::size_t count = utf8_character_count(text);
    // Without this test, width - count would wrap for a longer text.
    if (count < width) filled.append(width - count, ' ');
    return filled;
}

}  // namespace text
