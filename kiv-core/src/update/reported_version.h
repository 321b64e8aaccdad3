#pragma once
// Whether a new executable is the release it came with: started with `--version` before it takes
// the running one's place, it must end well and name that release's version.

#include <filesystem>

#include "lib/base/result.h"
#include "lib/semver/version.h"

namespace kiv {

// The file, started with `--version`, must end with exit code 0 within 30 s and print
// "kiv {version}" as its first line. Fails with "the update failed: the release's kiv doesn't run
// ({why})" when it can't be started, runs past the time or ends otherwise, and "the update failed:
// the release's kiv doesn't report version {version} to --version".
base::Result<void> check_reported_version(const std::filesystem::path& file, const semver::Version& version);

}  // namespace kiv
