#pragma once
// Value checks shared by many options: whole numbers with a range.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "lib/cli/command.h"

namespace cli {

enum class BoundKind { none, included, excluded };

struct Bound {
    BoundKind kind = BoundKind::none;
    std::uint64_t value = 0;
};

struct NumberRange {
    Bound lower = {};
    Bound upper = {};
};

// An unsigned decimal number: an optional "+", then digits only, inside the range. The error
// is the reason the usage error shows ("invalid digit found in string", "0 is not in 1..=500").
std::expected<std::uint64_t, std::string> parse_ranged_number(const NumberRange& range,
                                                              std::string_view text);
// The check for an option that takes such a number.
ValueCheck ranged_number_check(NumberRange range);

}  // namespace cli
