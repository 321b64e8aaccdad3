/*
 * Parses unsigned decimal numbers, holds them to a range and words the refusal. Syntax is judged
 * first, then size, then range, so the range check sees only a number that fits.
 * ranged_number_check wraps the same parser as an option check.
 */
#include "lib/cli/values.h"

#include <limits>

#include <fmt/format.h>

namespace cli {
namespace {

constexpr std::uint64_t max_u64 = std::numeric_limits<std::uint64_t>::max();

std::string range_text(const NumberRange& range) {
    std::uint64_t low = 0;
    if (range.lower.kind == BoundKind::included) low = range.lower.value;
    // The message shows a lower bound as included, so excluded 0 prints as 1; the largest value
    // stays as it is, because adding 1 would wrap to 0.
    if (range.lower.kind == BoundKind::excluded)
        low = range.lower.value == max_u64 ? max_u64 : range.lower.value + 1;
    switch (range.upper.kind) {
        case BoundKind::included:
            return fmt::format("{}..={}", low, range.upper.value);
        case BoundKind::excluded:
            return fmt::format("{}..{}", low, range.upper.value);
        case BoundKind::none:
            break;
    }
    return fmt::format("{}..{}", low, max_u64);
}

bool in_range(const NumberRange& range, std::uint64_t n) {
    if (range.lower.kind == BoundKind::included && n < range.lower.value) return false;
    if (range.lower.kind == BoundKind::excluded && n <= range.lower.value) return false;
    if (range.upper.kind == BoundKind::included && n > range.upper.value) return false;
    if (range.upper.kind == BoundKind::excluded && n >= range.upper.value) return false;
    return true;
}

}  // namespace

std::expected<std::uint64_t, std::string> parse_ranged_number(const NumberRange& range,
                                                              std::string_view text) {
    if (text.empty()) return std::unexpected<std::string>("cannot parse integer from empty string");
    std::string_view digits = text;
    if (digits.front() == '+') digits.remove_prefix(1);
    // A lone "+" counts as a bad digit, not as empty text.
    if (digits.empty()) return std::unexpected<std::string>("invalid digit found in string");
    std::uint64_t n = 0;
    bool overflow = false;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::unexpected<std::string>("invalid digit found in string");
        const auto d = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, so n never wraps. With n = 1844674407370955161, a next digit 5
        // still fits and 6 does not. The loop goes on after an overflow so that a later non-digit
        // is still reported as such.
        if (n > (max_u64 - d) / 10)
            overflow = true;
        else
            n = n * 10 + d;
    }
    if (overflow) return std::unexpected<std::string>("number too large to fit in target type");
    if (!in_range(range, n)) return std::unexpected(fmt::format("{} is not in {}", n, range_text(range)));
    return n;
}

ValueCheck ranged_number_check(NumberRange range) {
    // The range is captured by copy, so the check can outlive the argument; nullopt means the text
    // is accepted.
    return [range](std::string_view text) -> std::optional<std::string> {
        auto n = parse_ranged_number(range, text);
        if (!n) return n.error();
        return std::nullopt;
    };
}

}  // namespace cli
