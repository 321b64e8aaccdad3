/*
 * Digit parsers that refuse bad input instead of returning a partial number.
 */
#include "lib/text/digits.h"

namespace text {

std::optional<std::uint32_t> fixed_digits(std::string_view text, std::size_t pos, std::size_t count) {
    // Nine digits fit in 32 bits. `pos` is checked before the subtraction, which would otherwise
    // wrap.
    if (count > 9 || pos > text.size() || count > text.size() - pos) return std::nullopt;
    std::uint32_t value = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(text[i] - '0');
    }
    return value;
}

std::optional<std::uint64_t> decimal_digits(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying: after 1844674407370955161 a 5 still fits, a 6 does not.
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

}  // namespace text
