// Which version of a registry package is installed: the protocol, the platform's artifact, the
// requirement, and pre-releases when nothing else fits.
#include <gtest/gtest.h>

#include "kiv-core/src/plugins/platform_key.h"
#include "kiv-core/src/plugins/version_selection.h"

namespace kiv::testing {
namespace {

// Defaults give an entry that fits: protocol 0 and the platform that `platform_key()` is expected
// to return below. A case spells out only what should make an entry differ.
struct Published {
    const char* version;
    std::uint32_t protocol = 0;
    const char* platform = "linux-x86_64";
};

// Artifact urls count up in list order, "a0", "a1" and so on, so an expected result can tell apart
// two entries that carry the same version.
RegistryPackage package_of(std::initializer_list<Published> versions) {
    RegistryPackage package{"pg", "", {}, {}};
    int number = 0;
    for (const Published& published : versions) {
        IndexVersion version{semver::parse_version(published.version).value(), published.protocol, {}};
        // Each entry gets exactly one artifact, which is why the test can read its url through
        // `artifacts.begin()`.
        version.artifacts[published.platform] = Artifact{"a" + std::to_string(number++), "", {}, {}};
        package.versions.push_back(std::move(version));
    }
    return package;
}

semver::Requirement requirement(const char* text) { return semver::parse_requirement(text).value(); }

// The default platform of `Published` rests on this. On a build with another key, the cases that
// expect a default entry to be chosen would fail too.
TEST(VersionSelection, ThePlatformIsThisBuilds) { EXPECT_EQ(platform_key(), "linux-x86_64"); }

TEST(VersionSelection, TakesTheGreatestFittingVersion) {
    struct Case {
        const char* what;
        RegistryPackage package;
        const char* requirement;
        std::optional<std::string> chosen;  // the artifact's url names the entry
    };
    // In the first case 1.2.0 drops out for protocol 2 and 1.1.0 has only a Windows artifact,
    // which leaves 1.0.0, "a0". In the digit-run case beta10 beats beta2 because 10 > 2 as
    // numbers; compared character by character, beta2 would win.
    const Case cases[] = {
        {"a newer protocol and a missing artifact rule versions out",
         package_of({{"1.0.0"}, {"1.2.0", 2}, {"1.1.0", 1, "windows-x86_64"}}), "*", "a0"},
        {"protocol 1 is fine", package_of({{"1.0.0"}, {"1.1.0", 1}}), "*", "a1"},
        {"only a pre-release", package_of({{"2.0.0-rc.1"}}), "*", "a0"},
        {"a release wins over a greater pre-release", package_of({{"1.0.0"}, {"2.0.0-rc.1"}}), "*", "a0"},
        {"a requirement that names the pre-release", package_of({{"1.0.0"}, {"2.0.0-rc.1"}}), ">=2.0.0-rc.1",
         "a1"},
        {"only a pre-release in the range", package_of({{"0.9.0"}, {"1.5.0-beta"}, {"2.0.0"}}),
         ">=1.0.0, <2.0.0", "a1"},
        {"a pre-release outside the range", package_of({{"2.0.0-rc.1"}}), "^1.0", std::nullopt},
        {"a release matching beats a pre-release", package_of({{"1.0.0"}, {"1.1.0-rc.1"}}), "^1.0", "a0"},
        {"pre-releases by their digit runs", package_of({{"1.0.0-beta10"}, {"1.0.0-beta2"}}), ">=1.0.0-beta1",
         "a0"},
        {"the same version twice: the later", package_of({{"1.0.0"}, {"1.0.0"}}), "*", "a1"},
        {"greatest, not last", package_of({{"1.10.0"}, {"1.9.0"}}), "*", "a0"},
        {"nothing published", package_of({}), "*", std::nullopt},
        {"nothing for this platform", package_of({{"1.0.0", 0, "windows-x86_64"}}), "*", std::nullopt},
        {"nothing this program speaks", package_of({{"1.0.0", 2}}), "*", std::nullopt},
    };
    for (const Case& c : cases) {
        const IndexVersion* chosen = select_plugin_version(c.package, requirement(c.requirement));
        if (!c.chosen) {
            EXPECT_EQ(chosen, nullptr) << c.what;
            // Leaves before the dereference below, which needs a non-null entry.
            continue;
        }
        ASSERT_NE(chosen, nullptr) << c.what;
        EXPECT_EQ(chosen->artifacts.begin()->second.url, *c.chosen) << c.what;
    }
}

// The lookup ignores protocol and platform: the first 1.2.0 has protocol 7 and platform "other",
// yet it is the one found. Of equal versions it returns the first, whereas selection takes the
// later.
TEST(VersionSelection, APinFindsItsExactEntry) {
    const RegistryPackage package = package_of({{"1.2.0", 7, "other"}, {"1.2.0"}, {"1.3.0+build.5"}});
    EXPECT_EQ(find_index_version(package, semver::parse_version("1.2.0").value()), &package.versions[0]);
    EXPECT_EQ(find_index_version(package, semver::parse_version("1.3.0+build.5").value()),
              &package.versions[2]);
    // Build metadata is part of the match, so plain 1.3.0 does not find 1.3.0+build.5.
    EXPECT_EQ(find_index_version(package, semver::parse_version("1.3.0").value()), nullptr);
}

}  // namespace
}  // namespace kiv::testing
