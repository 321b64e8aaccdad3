#pragma once
// ANSI styles: each SGR code is its own escape sequence, and a styled piece ends with a reset.

#include <initializer_list>
#include <string>
#include <string_view>

namespace term {

inline constexpr int bold = 1;
inline constexpr int dim = 2;
inline constexpr int red = 31;
inline constexpr int green = 32;
inline constexpr int yellow = 33;
inline constexpr int blue = 34;
inline constexpr int cyan = 36;

inline constexpr std::string_view reset = "\033[0m";

std::string sgr(int code);
// The text wrapped in the codes' sequences and the reset.
std::string styled(std::string_view text, std::initializer_list<int> codes);

}  // namespace term
