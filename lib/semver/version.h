#pragma once
// A semantic version: MAJOR.MINOR.PATCH, then an optional pre-release after "-" and optional
// build metadata after "+". Only the exact form is read: no leading `v`, no missing part, no
// leading zero in a number.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lib/base/result.h"

namespace semver {

struct Version {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string pre_release;  // dot-separated identifiers; empty when there is none
    std::string build;        // dot-separated identifiers; empty when there is none

    // Equal in every part, build metadata included.
    bool operator==(const Version&) const = default;
};

// Refuses with "`{text}` isn't a semantic version: {what is wrong}".
base::Result<Version> parse_version(std::string_view text);

// The version as written: 1.2.0-rc.1+b7. A parsed version gives back its text byte for byte.
std::string version_text(const Version& version);

// The identifiers between the dots of a pre-release or build text; none for an empty text.
std::vector<std::string_view> split_identifiers(std::string_view text);

}  // namespace semver
