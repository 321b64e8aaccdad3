#include "kiv-core/src/update/install_release.h"

#include <fmt/format.h>

#include "kiv-core/src/plugins/platform_key.h"
#include "kiv-core/src/update/release_archive.h"
#include "kiv-core/src/update/release_checksums.h"
#include "kiv-core/src/update/replace_executable.h"
#include "lib/digest/sha256.h"

namespace kiv {

namespace {

const GithubAsset* find_asset(const ProgramRelease& release, std::string_view name) {
    for (const GithubAsset& asset : release.assets) {
        if (asset.name == name) return &asset;
    }
    return nullptr;
}

std::unexpected<base::Error> missing_asset(const ProgramRelease& release, std::string_view name) {
    return base::fail(fmt::format("release {} has no {}", release.tag_name, name));
}

base::Result<std::string> download(const GithubAsset& asset, const DownloadClock& clock) {
    auto bytes = http_download(asset.url, clock);
    if (!bytes) return base::fail("the update failed: " + bytes.error().message);
    return bytes;
}

}  // namespace

std::string release_archive_name(const semver::Version& version) {
    return fmt::format("kiv-{}-{}.zip", semver::version_text(version), platform_key());
}

base::Result<void> install_release(const std::filesystem::path& executable, const ProgramRelease& release,
                                   const DownloadClock& clock) {
    const std::string archive_name = release_archive_name(release.version);
    const GithubAsset* checksums = find_asset(release, checksum_list_name);
    if (!checksums) return missing_asset(release, checksum_list_name);
    auto list = download(*checksums, clock);
    if (!list) return std::unexpected(list.error());
    const auto expected = find_checksum_entry(*list, archive_name);
    if (!expected)
        return base::fail(fmt::format("the update failed: {} of {} has no entry for {}", checksum_list_name,
                                      release.tag_name, archive_name));
    const GithubAsset* archive_asset = find_asset(release, archive_name);
    if (!archive_asset) return missing_asset(release, archive_name);
    auto archive = download(*archive_asset, clock);
    if (!archive) return std::unexpected(archive.error());
    const std::string digest = digest::sha256_hex(*archive);
    if (digest != *expected)
        return base::fail(
            fmt::format("the update failed: {} doesn't match its {} entry (expected {}, got {})",
                        archive_name, checksum_list_name, *expected, digest));
    auto files = extract_release_executable(*archive);
    if (!files) return std::unexpected(files.error());
    const std::filesystem::path folder = executable.parent_path();
    if (folder.empty()) return base::fail("the running kiv has no directory");
    return replace_running_executable(folder, executable, files->executable, files->receipt);
}

}  // namespace kiv
