#pragma once
// Where a text stops being UTF-8, for messages that point at the byte.

#include <cstddef>
#include <optional>
#include <string_view>

namespace text {

// The offset of the first byte that starts no well-formed sequence; none when the text is valid.
std::optional<std::size_t> first_invalid_utf8(std::string_view text);

}  // namespace text
