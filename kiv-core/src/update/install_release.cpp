/*
 * Runs an update as a chain in which each result is checked before the next step uses it: the key,
 * the signed checksum list, the archive's expected digest, the downloaded file, and the files
 * inside it. The first error ends the chain, and replace_running_executable comes last, so a
 * failure before it leaves the running copy untouched. The same DownloadClock is handed to all
 * three downloads.
 */
#include "kiv-core/src/update/install_release.h"

#include <spanstream>

#include <fmt/format.h>

#include "kiv-core/src/extensions/extension_signature.h"
#include "kiv-core/src/plugins/platform_key.h"
#include "kiv-core/src/update/release_archive.h"
#include "kiv-core/src/update/release_checksums.h"
#include "kiv-core/src/update/replace_executable.h"
#include "kiv-core/src/update/reported_version.h"

namespace kiv {

namespace {

// The result points into `release.assets`, so it holds only while the release is alive and
// unchanged. Of two assets with the same name the first is taken.
const GithubAsset* find_asset(const ProgramRelease& release, std::string_view name) {
    for (const GithubAsset& asset : release.assets) {
        if (asset.name == name) return &asset;
    }
    return nullptr;
}

std::unexpected<base::Error> missing_asset(const ProgramRelease& release, std::string_view name) {
    return base::fail(fmt::format("release {} has no {}", release.tag_name, name));
}

// For the two small files that are kept in memory; the archive goes to a scratch file through
// http_download_file instead.
base::Result<std::string> download(const GithubAsset& asset, const DownloadClock& clock) {
    auto bytes = http_download(asset.url, clock);
    if (!bytes) return base::fail("the update failed: " + bytes.error().message);
    return bytes;
}

// SHA256SUMS, once its signature holds: the list is what vouches for the archive, so whoever could
// change the release's files could change it too, but not sign it.
base::Result<std::string> signed_checksum_list(const ProgramRelease& release, const minisign::PublicKey& key,
                                               const DownloadClock& clock) {
    const std::string signature_name = checksum_signature_name();
    // Both assets are looked up before either is downloaded, so a release without a signature
    // fails without a transfer.
    const GithubAsset* list_asset = find_asset(release, checksum_list_name);
    if (!list_asset) return missing_asset(release, checksum_list_name);
    const GithubAsset* signature_asset = find_asset(release, signature_name);
    if (!signature_asset) return missing_asset(release, signature_name);
    auto list = download(*list_asset, clock);
    if (!list) return list;
    auto signature = download(*signature_asset, clock);
    if (!signature) return std::unexpected(signature.error());
    // The stream reads the list's own buffer, so the bytes that are verified are the very ones
    // returned and later searched.
    std::ispanstream bytes(std::span<const char>(list->data(), list->size()));
    // signature_fault gives a cause when the signature doesn't hold and nothing when it does, so
    // entering this branch means refusal.
    if (auto fault = signature_fault(key, bytes, *signature, checksum_list_name))
        return base::fail(fmt::format("the update failed: the signature of {} of {} doesn't hold ({})",
                                      checksum_list_name, release.tag_name, *fault));
    return list;
}

}  // namespace

std::string release_archive_name(const semver::Version& version) {
    // The name is looked up both in the checksum list and among the assets, so published files
    // must be spelled this way. The version comes from the parsed tag, without its `v`: tag v1.2.0
    // gives a name that starts with kiv-1.2.0-.
    return fmt::format("kiv-{}-{}.zip", semver::version_text(version), platform_key());
}

std::string checksum_signature_name() { return fmt::format("{}.minisig", checksum_list_name); }

base::Result<void> install_release(const std::filesystem::path& executable, const ProgramRelease& release,
                                   const base::Result<minisign::PublicKey>& release_key,
                                   const DownloadClock& clock) {
    if (!release_key) return std::unexpected(release_key.error());
    const std::string archive_name = release_archive_name(release.version);
    auto list = signed_checksum_list(release, *release_key, clock);
    if (!list) return std::unexpected(list.error());
    // Looked up before the archive is fetched, so a list without this platform's line costs no
    // large download.
    const auto expected = find_checksum_entry(*list, archive_name);
    if (!expected)
        return base::fail(fmt::format("the update failed: {} of {} has no entry for {}", checksum_list_name,
                                      release.tag_name, archive_name));
    const GithubAsset* archive_asset = find_asset(release, archive_name);
    if (!archive_asset) return missing_asset(release, archive_name);
    auto archive = http_download_file(archive_asset->url, clock);
    if (!archive) return base::fail("the update failed: " + archive.error().message);
    // Must come before the archive is mapped and opened, so that no byte is parsed as a zip before
    // the digest matches the signed list.
    if (archive->sha256 != *expected)
        return base::fail(
            fmt::format("the update failed: {} doesn't match its {} entry (expected {}, got {})",
                        archive_name, checksum_list_name, *expected, archive->sha256));
    // `mapped` has to outlive `files`, which is opened on its bytes and unpacks the executable
    // only during the replacement below.
    auto mapped = os::MappedScratch::map(archive->file);
    if (!mapped)
        return base::fail("the update failed: can't read the downloaded archive: " + mapped.error().message);
    auto files = ReleaseFiles::open(mapped->bytes());
    if (!files) return std::unexpected(files.error());
    const std::filesystem::path folder = executable.parent_path();
    // A bare name such as `kiv` has an empty parent path, which leaves no folder to write the new
    // copy into.
    if (folder.empty()) return base::fail("the running kiv has no directory");
    // Writing and checking are passed as callbacks, so the replacement decides when each runs.
    // Both capture locals by reference and mustn't be kept beyond this call.
    return replace_running_executable(
        folder, executable, [&](const ExecutableWriter& write) { return files->write_executable(write); },
        [&](const std::filesystem::path& written) {
            // Ties the program to the release chosen: a correctly signed archive whose executable
            // reports another version is still refused.
            return check_reported_version(written, release.version);
        },
        files->receipt());
}

}  // namespace kiv
