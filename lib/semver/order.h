#pragma once
// The orders of versions. `compare_versions` is the one total order by which versions are sorted
// and the newest is chosen: numbers first, then pre-releases in the natural order of their digit
// runs (so beta2 comes before beta10), then build metadata. `compare_precedence` is SemVer's own
// precedence, which requirements are matched by.

#include <compare>
#include <string_view>
#include <vector>

#include "lib/semver/version.h"

namespace semver {

// The maximal runs of ASCII digits and of other bytes, in order: rc10b gives rc, 10, b.
std::vector<std::string_view> split_digit_runs(std::string_view text);

// Only versions equal in every part compare equal.
std::strong_ordering compare_versions(const Version& a, const Version& b);

// SemVer 2.0.0 precedence: build metadata plays no part; pre-release identifiers compare as
// numbers when both are all digits, else byte by byte, a number below any other identifier, and
// a longer list above its prefix (so beta10 comes before beta2).
std::weak_ordering compare_precedence(const Version& a, const Version& b);

}  // namespace semver
