#pragma once
// The member of a registry index record that holds a published version.

#include <string_view>

#include "lib/json/reader.h"
#include "lib/semver/version.h"

namespace kiv {

// A required string that must be a semantic version; another text is refused with the version
// parser's description.
json::Field version_field(std::string_view key, semver::Version& into);

}  // namespace kiv
