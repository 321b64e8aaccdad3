/*
 * Case folding of whole strings, byte by byte.
 */
#include "lib/text/ascii.h"

#include <algorithm>

namespace text {

std::string ascii_lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) c = ascii_lower(c);
    return lower;
}

bool equals_ascii_lower(std::string_view text, std::string_view lower) {
    // Only `text` is folded, so a capital in `lower` never matches.
    return std::ranges::equal(text, lower, [](char a, char b) { return ascii_lower(a) == b; });
}

}  // namespace text
