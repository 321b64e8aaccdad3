// Which releases count, which one an update goes to, and the version texts of the Python index.

#include <gtest/gtest.h>

#include "kiv-core/src/update/package_manager_commands.h"
#include "kiv-core/src/update/program_releases.h"
#include "kiv-core/src/update/update_target.h"

namespace kiv::testing {
namespace {

// Works on values in memory, without network or files: which listed releases count and in what
// order, which of them a running version goes to, and how a version is written for the Python
// index. The target tests build their input with releases_tagged, which goes through
// program_releases, so choose_update_target gets a filtered, sorted list as its tie rule needs.
// The repository here only supplies the name and address quoted in error messages.
const ReleaseRepository repository{"kiv-test/kiv", "https://github.test/kiv-test/kiv"};

std::vector<ProgramRelease> releases_tagged(const std::vector<std::string>& tags) {
    std::vector<GithubRelease> listed;
    // Not a draft and without assets, so only the tag decides whether it is kept.
    for (const std::string& tag : tags) listed.push_back({tag, false, {}});
    return program_releases(listed);
}

std::vector<std::string> tags_of(const std::vector<ProgramRelease>& releases) {
    std::vector<std::string> tags;
    for (const ProgramRelease& release : releases) tags.push_back(release.tag_name);
    return tags;
}

// Versions compare by number, so 0.4.9 comes before 0.4.10. v0.4.10 and 0.4.10 are equal and keep
// their listed order. Any run of small v's is dropped before parsing, while a capital V makes the
// tag no release.
TEST(ProgramReleases, DraftsAndOtherTagsDroppedTheRestSortedStably) {
    std::vector<GithubRelease> listed = {
        {"v0.5.0-rc.1", false, {{"SHA256SUMS", "https://x/1"}}},
        {"v0.4.10", false, {}},
        {"duckdb-v1.0.0", false, {}},
        {"V0.4.3", false, {}},
        {"v0.6.0", true, {}},
        {"vv0.4.2", false, {}},
        {"0.4.10", false, {}},
        {"v0.4.9", false, {}},
    };
    const std::vector<ProgramRelease> releases = program_releases(listed);
    EXPECT_EQ(tags_of(releases),
              (std::vector<std::string>{"vv0.4.2", "v0.4.9", "v0.4.10", "0.4.10", "v0.5.0-rc.1"}));
    EXPECT_EQ(semver::version_text(releases[0].version), "0.4.2");
    // The release listed first ends up last after sorting, and its assets must have moved with it.
    EXPECT_EQ(releases[4].assets, listed[0].assets);
}

// With newer and same both false, the target is older than the running version.
struct TargetCase {
    const char* running;
    std::vector<std::string> tags;
    std::optional<std::string> requested;
    std::string expected;  // the target's tag, or the error
    bool newer = false;
    bool same = false;
};

TEST(UpdateTarget, TheNewestOrTheRequestedRelease) {
    // Pre-releases are passed over unless the running version is one itself or nothing else is
    // listed: 0.4.4 goes to 0.4.5 past 0.5.0-rc.1, but 0.5.0-rc.0 goes to rc.1. Build metadata
    // counts, so 0.4.4+b is newer than 0.4.4+a, and asking for 0.4.5 doesn't find 0.4.5+build.7.
    const std::vector<TargetCase> cases = {
        {"0.4.4", {"v0.4.5", "v0.5.0-rc.1"}, std::nullopt, "v0.4.5", true},
        {"0.5.0-rc.0", {"v0.4.5", "v0.5.0-rc.1"}, std::nullopt, "v0.5.0-rc.1", true},
        {"0.4.4", {"v0.5.0-rc.1", "v0.5.0-rc.2"}, std::nullopt, "v0.5.0-rc.2", true},
        {"0.6.0", {"v0.4.5", "v0.5.0"}, std::nullopt, "v0.5.0"},
        {"0.4.4", {"v0.4.4", "v0.4.2"}, std::nullopt, "v0.4.4", false, true},
        // Of equal versions the later one in the sorted list wins; a request takes the first.
        {"0.4.4", {"0.4.5", "v0.4.5"}, std::nullopt, "v0.4.5", true},
        {"0.4.4", {"0.4.5", "v0.4.5"}, "0.4.5", "0.4.5", true},
        {"0.4.4", {"v0.4.2", "v0.4.5"}, "v0.4.2", "v0.4.2"},
        {"0.4.4", {"v0.4.2", "v0.4.5"}, "vv0.4.2", "v0.4.2"},
        {"0.4.4",
         {"v0.4.2"},
         "V0.4.2",
         "there's no kiv release V0.4.2; see https://github.test/kiv-test/kiv/releases"},
        {"0.4.4",
         {"v0.4.5+build.7"},
         "0.4.5",
         "there's no kiv release 0.4.5; see https://github.test/kiv-test/kiv/releases"},
        {"0.4.4", {"v0.4.5+build.7"}, "0.4.5+build.7", "v0.4.5+build.7", true},
        {"0.4.4", {"v0.4.4"}, "0.4.4", "v0.4.4", false, true},
        {"0.4.4+a", {"v0.4.4+b"}, std::nullopt, "v0.4.4+b", true},
        {"0.4.4",
         {"v0.4.5"},
         "9.9.9",
         "there's no kiv release 9.9.9; see https://github.test/kiv-test/kiv/releases"},
        {"0.4.4", {}, std::nullopt, "no release of kiv-test/kiv found on GitHub Releases"},
    };
    for (const TargetCase& c : cases) {
        SCOPED_TRACE(std::string(c.running) + " " + c.requested.value_or("(newest)"));
        const std::vector<ProgramRelease> releases = releases_tagged(c.tags);
        auto target =
            choose_update_target(releases, *semver::parse_version(c.running), c.requested, repository);
        if (!target) {
            EXPECT_EQ(target.error().message, c.expected);
            continue;
        }
        EXPECT_EQ(target->release->tag_name, c.expected);
        EXPECT_EQ(target->newer, c.newer);
        EXPECT_EQ(target->same, c.same);
    }
}

// Alpha, beta and rc become a, b and rc with their number, or 0 without one, so 3.1.4-rc gives
// 3.1.4rc0. The hyphen in beta.-2 is dropped, as are build metadata and the label dev.
TEST(PackageManagerCommands, PythonIndexVersionTexts) {
    const std::pair<const char*, const char*> cases[] = {
        {"0.0.1-alpha-12", "0.0.1a12"}, {"1.2.0-rc.1", "1.2.0rc1"}, {"2.0.0-beta", "2.0.0b0"},
        {"1.0.0-beta.-2", "1.0.0b2"},   {"1.0.0", "1.0.0"},         {"1.0.0-dev.1", "1.0.0"},
        {"1.0.0+build.7", "1.0.0"},     {"3.1.4-rc", "3.1.4rc0"},
    };
    for (const auto& [version, expected] : cases)
        EXPECT_EQ(pypi_version_text(*semver::parse_version(version)), expected) << version;
}

}  // namespace
}  // namespace kiv::testing
