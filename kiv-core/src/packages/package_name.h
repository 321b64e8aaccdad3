#pragma once
// The name rule of macro packages, checked before a name becomes a folder name.

#include <string_view>

namespace kiv {

// Not empty, only ASCII letters, digits and `_`, and not starting with a digit.
bool is_package_name(std::string_view name);

}  // namespace kiv
