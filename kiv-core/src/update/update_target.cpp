/*
 * Picks the release to move to, either the one whose version was typed or the newest suitable one,
 * and tells how it compares with the running version.
 */
#include "kiv-core/src/update/update_target.h"

#include <algorithm>

#include "lib/semver/order.h"

namespace kiv {

namespace {

const ProgramRelease* requested_release(const std::vector<ProgramRelease>& releases, std::string_view text) {
    for (const ProgramRelease& release : releases) {
        // Texts are compared, not version order, so "1.2" doesn't find 1.2.0.
        if (semver::version_text(release.version) == text) return &release;
    }
    return nullptr;
}

const ProgramRelease* newest_release(const std::vector<ProgramRelease>& releases,
                                     const semver::Version& running) {
    const auto full = [](const ProgramRelease& release) { return release.version.pre_release.empty(); };
    // With 1.2.0 running, 1.2.1 is chosen over 1.3.0-rc.1. Pre-releases take part when the running
    // version is one itself or when there are no full releases.
    const bool full_only = running.pre_release.empty() && std::ranges::any_of(releases, full);
    const ProgramRelease* newest = nullptr;
    for (const ProgramRelease& release : releases) {
        if (full_only && !full(release)) continue;
        // Of releases that compare as equal, the later one in the list wins.
        if (!newest || semver::compare_versions(release.version, newest->version) >= 0) newest = &release;
    }
    return newest;
}

}  // namespace

base::Result<UpdateTarget> choose_update_target(const std::vector<ProgramRelease>& releases,
                                                const semver::Version& running,
                                                std::optional<std::string_view> requested,
                                                const ReleaseRepository& repository) {
    const ProgramRelease* target = nullptr;
    if (requested) {
        const std::string_view text = without_leading_v(*requested);
        target = requested_release(releases, text);
        if (!target)
            return base::fail("there's no kiv release " + std::string(text) + "; see " + repository.web_url +
                              "/releases");
    } else {
        target = newest_release(releases, running);
        if (!target) return base::fail("no release of " + repository.path + " found on GitHub Releases");
    }
    // `target` points into the caller's `releases`, which must outlive the result. For an older
    // target, such as 1.1.0 with 1.2.0 running, both flags are false.
    return UpdateTarget{target, semver::compare_versions(target->version, running) > 0,
                        target->version == running};
}

}  // namespace kiv
