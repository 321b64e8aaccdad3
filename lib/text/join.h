#pragma once
// Texts put together with a separator.

#include <span>
#include <string>
#include <string_view>

namespace text {

// The texts in order, with `separator` between each two.
std::string joined(std::span<const std::string> texts, std::string_view separator);

}  // namespace text
