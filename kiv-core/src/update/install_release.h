#pragma once
// Installing a release of the program over the running copy, which came from a release archive.

#include <filesystem>
#include <string>

#include "kiv-core/src/plugins/http_download.h"
#include "kiv-core/src/update/program_releases.h"
#include "lib/base/result.h"
#include "lib/minisign/public_key.h"
#include "lib/semver/version.h"

namespace kiv {

// "kiv-{version}-{platform key}.zip".
std::string release_archive_name(const semver::Version& version);

// "SHA256SUMS.minisig": the minisign signature of the release's SHA256SUMS, whose trusted comment
// names the file `SHA256SUMS`.
std::string checksum_signature_name();

// Downloads the release's SHA256SUMS and its signature, and trusts no line of it before the
// signature holds for the release signing key; then downloads the archive into a scratch file,
// checks its SHA-256 against its line, and replaces the executable (canonical) with the executable
// and the receipt of the archive once the new one, started with `--version`, names the release's
// version (`check_reported_version`). Nothing on disk changes before the replacement. Fails with the
// key's refusal (a build without a release signing key) before any download, "release {tag} has
// no {asset}", "the update failed: {download error}", "the update failed: the signature of
// SHA256SUMS of {tag} doesn't hold ({cause})", "the update failed: SHA256SUMS of {tag} has no
// entry for {archive}", "the update failed: {archive} doesn't match its SHA256SUMS entry
// (expected {}, got {})", the archive's, the version check's and the replacement's errors, or "the
// running kiv has no directory".
base::Result<void> install_release(const std::filesystem::path& executable, const ProgramRelease& release,
                                   const base::Result<minisign::PublicKey>& release_key,
                                   const DownloadClock& clock);

}  // namespace kiv
