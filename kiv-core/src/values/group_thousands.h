#pragma once
// Counts in the run's texts: the digits with a comma between groups of three.

#include <cstdint>
#include <string>

namespace kiv {

// 1234567 as "1,234,567", whatever the locale.
std::string group_thousands(std::uint64_t number);

}  // namespace kiv
