/*
 * Picks a version by scanning the package's whole list, which therefore needs no sorting.
 * Selection makes up to two such scans, first against the versions as published and then against
 * pre-releases reduced to their numbers. The pointers returned lead into the package's own list,
 * so the package must outlive them.
 */
#include "kiv-core/src/plugins/version_selection.h"

#include "kiv-core/src/plugins/platform_key.h"
#include "lib/semver/order.h"

namespace kiv {

namespace {

constexpr std::uint32_t newest_protocol = 1;

bool is_candidate(const IndexVersion& version) {
    return version.protocol <= newest_protocol && version.artifacts.contains(std::string(platform_key()));
}

// The greatest candidate that `fits`, the later one winning a tie.
template <typename Fits>
const IndexVersion* greatest(const RegistryPackage& package, Fits fits) {
    const IndexVersion* best = nullptr;
    for (const IndexVersion& version : package.versions) {
        if (!is_candidate(version) || !fits(version.version)) continue;
        if (!best || semver::compare_versions(version.version, best->version) >= 0) best = &version;
    }
    return best;
}

}  // namespace

const IndexVersion* select_plugin_version(const RegistryPackage& package,
                                          const semver::Requirement& requirement) {
    if (const IndexVersion* matching = greatest(
            package, [&](const semver::Version& version) { return semver::matches(requirement, version); }))
        return matching;
    return greatest(package, [&](const semver::Version& version) {
        // With 2.0.0-rc.1 as the sole candidate and a requirement of >=2.0.0, the first scan finds
        // nothing, because a pre-release sorts below its release. Here 2.0.0 is tested in its
        // place, and the pre-release itself is returned.
        if (version.pre_release.empty()) return false;
        const semver::Version release{version.major, version.minor, version.patch, "", ""};
        return semver::matches(requirement, release);
    });
}

const IndexVersion* find_index_version(const RegistryPackage& package, const semver::Version& version) {
    for (const IndexVersion& candidate : package.versions) {
        if (candidate.version == version) return &candidate;
    }
    return nullptr;
}

}  // namespace kiv
