#pragma once
// Reading ASCII decimal digits as numbers, exactly: no sign, no white space, no wrap-around.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace text {

// Exactly `count` digits (at most 9) starting at `pos`; nothing when the text is shorter or
// holds another character there.
std::optional<std::uint32_t> fixed_digits(std::string_view text, std::size_t pos, std::size_t count);

// The whole text as digits, at least one; nothing for any other character or a number past
// 64 bits.
std::optional<std::uint64_t> decimal_digits(std::string_view text);

}  // namespace text
