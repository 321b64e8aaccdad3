#include "kiv-core/src/plugins/github_index.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "kiv-core/src/plugins/github_api.h"
#include "kiv-protocol/src/wire/identity.h"

namespace kiv {

namespace {

constexpr std::uint32_t release_protocol = 1;
constexpr std::uint32_t release_index_schema = 2;

// The tag's version: after the package's own prefix, if any, and every leading "v".
std::optional<semver::Version> tag_version(std::string_view tag, std::string_view tag_prefix) {
    if (tag.starts_with(tag_prefix)) tag.remove_prefix(tag_prefix.size());
    while (tag.starts_with('v')) tag.remove_prefix(1);
    auto version = semver::parse_version(tag);
    if (!version) return std::nullopt;
    return std::move(*version);
}

// The platform after the version, without the archive and executable endings; none when it is
// empty or holds a "." (a checksum file or another kind of archive).
std::optional<std::string_view> asset_platform(std::string_view rest) {
    for (std::string_view ending : std::array<std::string_view, 3>{".tar.gz", ".tgz", ".exe"}) {
        while (rest.ends_with(ending)) rest.remove_suffix(ending.size());
    }
    if (rest.empty() || rest.find('.') != std::string_view::npos) return std::nullopt;
    return rest;
}

std::optional<std::string> checksum_url(const GithubRelease& release, const std::string& asset_name) {
    const std::string checksum_name = asset_name + ".sha256";
    for (const GithubAsset& asset : release.assets) {
        if (asset.name == checksum_name) return asset.url;
    }
    return std::nullopt;
}

struct PackageNames {
    std::string asset_prefix;  // kiv-plugin-<name>
    std::string tag_prefix;    // <name>-v
    std::string_view name;
};

// The release's artifacts by platform; the single plugins its assets name go to `seen`.
std::map<std::string, Artifact> release_artifacts(const GithubRelease& release,
                                                  const semver::Version& version, const PackageNames& names,
                                                  std::vector<PluginId>& seen) {
    const std::string needle = fmt::format("-{}-", semver::version_text(version));
    std::map<std::string, Artifact> artifacts;
    for (const GithubAsset& asset : release.assets) {
        const std::size_t at = asset.name.find(needle);
        if (at == std::string::npos) continue;
        const std::string_view executable = std::string_view(asset.name).substr(0, at);
        if (executable != names.asset_prefix) {
            const auto id =
                parse_kind_executable_name(std::string(executable) + std::string(executable_suffix));
            if (!id || id->name != names.name) continue;
            if (std::ranges::find(seen, *id) == seen.end()) seen.push_back(*id);
        }
        const auto platform = asset_platform(std::string_view(asset.name).substr(at + needle.size()));
        if (!platform) continue;
        artifacts[std::string(*platform)] =
            Artifact{asset.url, "", checksum_url(release, asset.name), asset.name};
    }
    return artifacts;
}

}  // namespace

base::Result<Index> github_package_index(const std::vector<GithubRelease>& releases,
                                         std::string_view package_name, std::string_view repository) {
    const PackageNames names{fmt::format("kiv-plugin-{}", package_name), fmt::format("{}-v", package_name),
                             package_name};
    const std::string web_name = fmt::format("{}/{}", github_web_host(), repository);
    RegistryPackage package{std::string(package_name), "from " + web_name, {}, {}};
    std::vector<PluginId> seen;
    for (const GithubRelease& release : releases) {
        if (release.draft) continue;
        const auto version = tag_version(release.tag_name, names.tag_prefix);
        if (!version) continue;
        auto artifacts = release_artifacts(release, *version, names, seen);
        if (!artifacts.empty())
            package.versions.push_back(IndexVersion{*version, release_protocol, std::move(artifacts)});
    }
    if (package.versions.empty())
        return base::fail(
            fmt::format("no release of {} has a `{}-<version>-<platform>` asset for any platform", web_name,
                        names.asset_prefix));
    // Single-plugin assets of several kinds or names say nothing certain about what the package provides.
    if (seen.size() == 1) package.provides = std::move(seen);
    return Index{{std::move(package)}, release_index_schema};
}

base::Result<Index> fetch_github_index(std::string_view repository, std::string_view package_name) {
    auto releases = list_github_releases(repository);
    if (!releases) return std::unexpected(releases.error());
    return github_package_index(*releases, package_name, repository);
}

}  // namespace kiv
