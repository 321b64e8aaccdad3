#pragma once

#include <string>

namespace kiv::testing {

// Run ids an hour apart, oldest first, as the run folders of a Binding are named.
inline const std::string A = "20260901T060000Z-aaaa";
inline const std::string B = "20260901T070000Z-aaaa";
inline const std::string C = "20260901T080000Z-aaaa";
inline const std::string D = "20260901T090000Z-aaaa";

}  // namespace kiv::testing
