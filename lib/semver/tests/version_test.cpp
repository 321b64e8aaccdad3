/*
 * Tests the version parser with two tables, one of texts it takes and one of texts it refuses. An
 * accepted text is compared with the expected Version and then written back, which must give the
 * same bytes. A refused text must give the exact message, so the second table also fixes the
 * wording and which fault is named.
 */
#include "lib/semver/version.h"

#include <gtest/gtest.h>

namespace {

using semver::parse_version;
using semver::Version;

// Writing back can be exact because nothing is normalised: pre-release and build metadata are kept
// as text, and numbers with leading zeros are refused, not shortened.
TEST(SemverParse, AcceptsTheExactFormAndWritesItBack) {
    struct Case {
        const char* text;
        Version expected;
    };
    // 18446744073709551615 is the largest unsigned 64-bit number and must still fit. Leading zeros
    // are fine in build metadata (`01`) and in a pre-release identifier that has a letter (`a01`).
    // Hyphens after the first belong to the pre-release text.
    const Case cases[] = {
        {"0.0.0", {0, 0, 0, "", ""}},
        {"1.2.3", {1, 2, 3, "", ""}},
        {"10.20.30", {10, 20, 30, "", ""}},
        {"18446744073709551615.0.1", {18446744073709551615ull, 0, 1, "", ""}},
        {"1.0.0-rc.1", {1, 0, 0, "rc.1", ""}},
        {"1.0.0-0.3.7", {1, 0, 0, "0.3.7", ""}},
        {"1.0.0-x-y-z.--", {1, 0, 0, "x-y-z.--", ""}},
        {"1.0.0-a01", {1, 0, 0, "a01", ""}},
        {"1.0.0+01.build-7", {1, 0, 0, "", "01.build-7"}},
        {"1.2.0-rc.1+b7", {1, 2, 0, "rc.1", "b7"}},
        {"1.0.0-beta+exp.sha.5114f85", {1, 0, 0, "beta", "exp.sha.5114f85"}},
    };
    for (const auto& c : cases) {
        auto version = parse_version(c.text);
        ASSERT_TRUE(version) << c.text << ": " << version.error().message;
        // Version's equality covers build metadata too, so a section stored in the wrong field
        // fails here.
        EXPECT_EQ(*version, c.expected) << c.text;
        EXPECT_EQ(semver::version_text(*version), c.text);
    }
}

TEST(SemverParse, RefusesEverythingElseSayingWhy) {
    struct Case {
        const char* text;
        const char* message;
    };
    // `é` is two bytes long and must appear whole in the message. A missing number is told apart
    // from a wrong character: `1..3` lacks its minor number, while `1,2.3` names the comma. Only
    // the first `+` starts the build metadata, so a second one is refused as a character inside
    // it.
    const Case cases[] = {
        {"", "an empty text isn't a semantic version"},
        {"v1.2.3", "`v1.2.3` isn't a semantic version: the major number can't start with `v`"},
        {"1.2", "`1.2` isn't a semantic version: the patch number is missing"},
        {"1", "`1` isn't a semantic version: the minor number is missing"},
        {"1..3", "`1..3` isn't a semantic version: the minor number is missing"},
        {"1.2.", "`1.2.` isn't a semantic version: the patch number is missing"},
        {"01.2.3", "`01.2.3` isn't a semantic version: the major number has a leading zero"},
        {"1.02.3", "`1.02.3` isn't a semantic version: the minor number has a leading zero"},
        {"1.2.00", "`1.2.00` isn't a semantic version: the patch number has a leading zero"},
        {"18446744073709551616.0.0",
         "`18446744073709551616.0.0` isn't a semantic version: the major number is too large"},
        {"1.2.3.4", "`1.2.3.4` isn't a semantic version: unexpected `.` after the patch number"},
        {"1,2.3", "`1,2.3` isn't a semantic version: unexpected `,` after the major number"},
        {" 1.2.3", "` 1.2.3` isn't a semantic version: the major number can't start with ` `"},
        {"1.2.3 ", "`1.2.3 ` isn't a semantic version: unexpected ` ` after the patch number"},
        {"1.2.3-", "`1.2.3-` isn't a semantic version: the pre-release has an empty identifier"},
        {"1.2.3-rc..1", "`1.2.3-rc..1` isn't a semantic version: the pre-release has an empty identifier"},
        {"1.2.3-rc.01",
         "`1.2.3-rc.01` isn't a semantic version: the pre-release identifier `01` has a leading zero"},
        {"1.2.3-rc_1", "`1.2.3-rc_1` isn't a semantic version: `_` isn't allowed in the pre-release"},
        {"1.2.3-é", "`1.2.3-é` isn't a semantic version: `é` isn't allowed in the pre-release"},
        {"1.2.3+", "`1.2.3+` isn't a semantic version: the build metadata has an empty identifier"},
        {"1.2.3+a.", "`1.2.3+a.` isn't a semantic version: the build metadata has an empty identifier"},
        {"1.2.3+a+b", "`1.2.3+a+b` isn't a semantic version: `+` isn't allowed in the build metadata"},
        {"1.2.3-rc+", "`1.2.3-rc+` isn't a semantic version: the build metadata has an empty identifier"},
    };
    for (const auto& c : cases) {
        auto version = parse_version(c.text);
        // Stops here if the text was accepted, since there would be no error to read below.
        ASSERT_FALSE(version) << c.text;
        EXPECT_EQ(version.error().message, c.message);
    }
}

}  // namespace
