#pragma once
// The one total order of versions: numbers first, then pre-releases in the natural order of their
// digit runs (so beta2 comes before beta10), then build metadata.

#include <compare>
#include <string_view>
#include <vector>

#include "lib/semver/version.h"

namespace semver {

// The maximal runs of ASCII digits and of other bytes, in order: rc10b gives rc, 10, b.
std::vector<std::string_view> split_digit_runs(std::string_view text);

// Only versions equal in every part compare equal.
std::strong_ordering compare_versions(const Version& a, const Version& b);

}  // namespace semver
