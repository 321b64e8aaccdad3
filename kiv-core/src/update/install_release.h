#pragma once
// Installing a release of the program over the running copy, which came from a release archive.

#include <filesystem>
#include <string>

#include "kiv-core/src/plugins/http_download.h"
#include "kiv-core/src/update/program_releases.h"
#include "lib/base/result.h"
#include "lib/semver/version.h"

namespace kiv {

// "kiv-{version}-{platform key}.zip".
std::string release_archive_name(const semver::Version& version);

// Downloads the release's SHA256SUMS, then its archive, checks the archive's SHA-256 against its
// line, takes the executable and the receipt out of it and replaces the executable (canonical)
// with them. Nothing on disk changes before the replacement. Fails with "release {tag} has no
// {asset}", "the update failed: {download error}", "the update failed: SHA256SUMS of {tag} has
// no entry for {archive}", "the update failed: {archive} doesn't match its SHA256SUMS entry
// (expected {}, got {})", the archive's and the replacement's errors, or "the running kiv has no
// directory".
base::Result<void> install_release(const std::filesystem::path& executable, const ProgramRelease& release,
                                   const DownloadClock& clock);

}  // namespace kiv
