/*
 * Turns a GitHub listing into releases that can be ordered by version: drafts and tags that don't
 * parse are dropped, and the rest are sorted ascending, so the newest is last.
 */
#include "kiv-core/src/update/program_releases.h"

#include <algorithm>

#include "lib/semver/order.h"

namespace kiv {

// The result is a view into the caller's text and must not outlive it.
std::string_view without_leading_v(std::string_view text) {
    while (text.starts_with('v')) text.remove_prefix(1);
    return text;
}

std::vector<ProgramRelease> program_releases(const std::vector<GithubRelease>& releases) {
    std::vector<ProgramRelease> usable;
    for (const GithubRelease& release : releases) {
        if (release.draft) continue;
        auto version = semver::parse_version(without_leading_v(release.tag_name));
        if (!version) continue;
        usable.push_back({release.tag_name, release.assets, std::move(*version)});
    }
    // Tags such as v1.0.0 and 1.0.0 give equal versions; the stable sort keeps them in listing
    // order.
    std::ranges::stable_sort(usable, [](const ProgramRelease& a, const ProgramRelease& b) {
        return semver::compare_versions(a.version, b.version) < 0;
    });
    return usable;
}

base::Result<std::vector<ProgramRelease>> list_program_releases(std::string_view repository) {
    auto releases = list_github_releases(repository);
    if (!releases) return std::unexpected(releases.error());
    return program_releases(*releases);
}

}  // namespace kiv
