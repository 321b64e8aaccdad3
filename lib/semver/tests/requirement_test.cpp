/*
 * Tests requirements from text to answer: parsing and writing back, refusal messages, matching,
 * precedence, overlap and merging. The tables hold plain texts. The two parsing tests call
 * parse_requirement directly, because its result is what they check, while the later tests go
 * through the requirement and version helpers. A parser fault can therefore show up in the
 * matching, overlap and merge tests as well.
 */
#include "lib/semver/requirement.h"

#include <gtest/gtest.h>

#include "lib/semver/order.h"
#include "lib/semver/requirement_checks.h"
#include "lib/semver/tests/parsed_version.h"

namespace {

using semver::parse_requirement;
using semver::Requirement;
using semver::tests::version;

// EXPECT_TRUE records a failure without stopping, and value_or then supplies a default
// Requirement, so a bad table row is reported with its text and the remaining rows still run.
Requirement requirement(const char* text) {
    auto parsed = parse_requirement(text);
    EXPECT_TRUE(parsed) << text << ": " << (parsed ? "" : parsed.error().message);
    return parsed.value_or(Requirement{});
}

// Each row gives a text and its normal form. A bare number comes back with `^`, the wildcards `x`
// and `X` become `*`, wildcards after the first one vanish, and `=1.2.*` loses its `=`. Spaces and
// tabs around a comparator are dropped.
TEST(SemverRequirement, ParsesAndWritesBack) {
    struct Case {
        const char* text;
        const char* written;
    };
    const Case cases[] = {
        {"*", "*"},
        {" * ", "*"},
        {"x", "*"},
        {"1", "^1"},
        {"1.2", "^1.2"},
        {"1.2.5", "^1.2.5"},
        {"^1.2", "^1.2"},
        {"^1.2, >=1.5", "^1.2, >=1.5"},
        {">= 1.2 ,< 2", ">=1.2, <2"},
        {"\t~1.2.3\t", "~1.2.3"},
        {"=1.2.3-rc.1", "=1.2.3-rc.1"},
        {">1.0.0-beta.2", ">1.0.0-beta.2"},
        {"<=0.9", "<=0.9"},
        {"1.*", "1.*"},
        {"1.x", "1.*"},
        {"1.X.*", "1.*"},
        {"=1.2.*", "1.2.*"},
        {"1.2.x", "1.2.*"},
        {"^0.0.3", "^0.0.3"},
        {"18446744073709551615.0.0", "^18446744073709551615.0.0"},
    };
    for (const auto& c : cases) {
        auto parsed = parse_requirement(c.text);
        // Stops the test on a refused text, because the lines below dereference the result.
        ASSERT_TRUE(parsed) << c.text << ": " << parsed.error().message;
        EXPECT_EQ(semver::requirement_text(*parsed), c.written) << c.text;
        // The written text reads back as the same comparators.
        auto again = parse_requirement(semver::requirement_text(*parsed));
        ASSERT_TRUE(again) << c.written;
        EXPECT_EQ(*again, *parsed) << c.written;
    }
}

// The exact message is compared, so rewording one in the parser means changing this table too. The
// rows also fix which fault is named when a text has several: `1.2.*-beta` is refused for its
// incomplete numbers, not for its wildcard.
TEST(SemverRequirement, RefusesSayingWhy) {
    struct Case {
        const char* text;
        const char* message;
    };
    // Hyphen ranges and `||` aren't part of this syntax, so both fail at the space after the minor
    // number. `~>1.2` fails because `~` is taken as the operator and `>` then stands where the
    // major number should start. The last row is one more than an unsigned 64-bit number can hold.
    const Case cases[] = {
        {"", "an empty text isn't a version requirement"},
        {"  ", "an empty text isn't a version requirement"},
        {"1.2,", "a comparator is missing between commas"},
        {",1.2", "a comparator is missing between commas"},
        {"1.2,,2", "a comparator is missing between commas"},
        {"*, 1.2", "`*` stands alone: it is any version"},
        {">=*", "`*` stands alone: it is any version"},
        {">=1.*", "a wildcard goes only with `=` or without an operator"},
        {"~1.2.x", "a wildcard goes only with `=` or without an operator"},
        {"1.*.3", "a number can't follow a wildcard"},
        {"1-beta", "a pre-release needs the major, minor and patch numbers"},
        {"1.2-beta", "a pre-release needs the major, minor and patch numbers"},
        {"1.2.*-beta", "a pre-release needs the major, minor and patch numbers"},
        {"1.2.3+build", "build metadata isn't allowed in a requirement"},
        {"1.2.3-rc+build", "build metadata isn't allowed in a requirement"},
        {"1.2.3.4", "unexpected `.` after the patch number"},
        {"v1.2", "the major number can't start with `v`"},
        {">=", "the major number is missing"},
        {"1.", "the minor number is missing"},
        {"01.2", "the major number has a leading zero"},
        {"1.2.3-rc.01", "the pre-release identifier `01` has a leading zero"},
        {"1.2 - 2.0", "unexpected ` ` after the minor number"},
        {"^1.2 || ^2", "unexpected ` ` after the minor number"},
        {"~>1.2", "the major number can't start with `>`"},
        {"18446744073709551616", "the major number is too large"},
    };
    for (const auto& c : cases) {
        auto parsed = parse_requirement(c.text);
        // Stops before error() is read from a result that holds a value.
        ASSERT_FALSE(parsed) << c.text;
        EXPECT_EQ(parsed.error().message, c.message) << c.text;
    }
}

// Asks for a yes or no per row. Absent numbers widen a comparator: `=1.2` and `<=1.2` both take
// 1.2.99, and `>1.2` therefore begins only at 1.3.0.
TEST(SemverRequirement, MatchesByOperator) {
    struct Case {
        const char* requirement;
        const char* version;
        bool matches;
    };
    // A caret holds the leftmost non-zero number fixed: ^0.2.3 takes 0.2.9 but not 0.3.0, and
    // ^0.0.3 already refuses 0.0.4. Pre-releases stay out of plain ranges, so both `*` and
    // `<1.0.0` refuse 1.0.0-rc.1, while `>=1.0.0-alpha, <1.0.0` lets it in through its first
    // comparator.
    const Case cases[] = {
        {"*", "0.0.0", true},
        {"*", "99.1.0+build", true},
        {"*", "1.0.0-rc.1", false},
        {"=1.2.3", "1.2.3", true},
        {"=1.2.3", "1.2.3+build.5", true},
        {"=1.2.3", "1.2.4", false},
        {"=1.2", "1.2.99", true},
        {"=1.2", "1.3.0", false},
        {"=1", "1.99.0", true},
        {">1.2.3", "1.2.4", true},
        {">1.2.3", "1.2.3", false},
        {">1.2", "1.2.99", false},
        {">1.2", "1.3.0", true},
        {">1", "1.99.99", false},
        {">1", "2.0.0", true},
        {">=1.2", "1.2.0", true},
        {">=1.2", "1.1.99", false},
        {"<1.2", "1.1.99", true},
        {"<1.2", "1.2.0", false},
        {"<2", "1.99.0", true},
        {"<=1.2", "1.2.99", true},
        {"<=1.2", "1.3.0", false},
        {"<=1.2.3", "1.2.3", true},
        {"~1.2.3", "1.2.9", true},
        {"~1.2.3", "1.2.2", false},
        {"~1.2.3", "1.3.0", false},
        {"~1.2", "1.2.0", true},
        {"~1", "1.9.0", true},
        {"~1", "2.0.0", false},
        {"^1.2.3", "1.9.0", true},
        {"^1.2.3", "1.2.2", false},
        {"^1.2.3", "2.0.0", false},
        {"^1.2", "1.2.0", true},
        {"^1.2", "1.1.9", false},
        {"^0.2.3", "0.2.9", true},
        {"^0.2.3", "0.3.0", false},
        {"^0.2", "0.2.0", true},
        {"^0.2", "0.3.0", false},
        {"^0.0.3", "0.0.3", true},
        {"^0.0.3", "0.0.4", false},
        {"^0.0", "0.0.9", true},
        {"^0.0", "0.1.0", false},
        {"^0", "0.9.9", true},
        {"^0", "1.0.0", false},
        {"1.*", "1.0.0", true},
        {"1.*", "2.0.0", false},
        {"1.2.*", "1.2.7", true},
        {"1.2.*", "1.3.0", false},
        {"^1.2, >=1.5", "1.4.0", false},
        {"^1.2, >=1.5", "1.5.0", true},
        // A pre-release needs a comparator with its numbers and a pre-release of its own.
        {">=1.0.0-beta", "1.0.0-beta.2", true},
        {">=1.0.0-beta", "1.0.1-beta", false},
        {">=1.0.0", "1.0.1-rc.1", false},
        {"<1.0.0", "1.0.0-rc.1", false},
        {">=1.0.0-alpha, <1.0.0", "1.0.0-rc.1", true},
        {"^1.2.3-alpha", "1.2.3-alpha.1", true},
        {"^1.2.3-alpha", "1.2.3", true},
        {"^1.2.3-alpha", "1.3.0-alpha", false},
        {"=1.2.3-rc.1", "1.2.3-rc.1+b", true},
        // Precedence: identifiers of letters and digits compare byte by byte.
        {">=1.0.0-beta2", "1.0.0-beta10", false},
        {">=1.0.0-beta.2", "1.0.0-beta.10", true},
        {"<1.0.0-rc", "1.0.0-rc.1", false},
        {"<1.0.0-rc.1", "1.0.0-rc", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(semver::matches(requirement(c.requirement), version(c.version)), c.matches)
            << c.requirement << " against " << c.version;
    }
}

// Versions that differ only in build metadata are equivalent without being the same, which is why
// the results here are weak orderings, unlike the strong ones of compare_versions.
TEST(SemverPrecedence, IgnoresBuildAndComparesIdentifiersAsSemVerSays) {
    using semver::compare_precedence;
    EXPECT_EQ(compare_precedence(version("1.0.0+a"), version("1.0.0+b")), std::weak_ordering::equivalent);
    EXPECT_EQ(compare_precedence(version("1.0.0-alpha"), version("1.0.0-alpha.1")), std::weak_ordering::less);
    // An all-digit identifier ranks below one with letters, so `1` comes before `beta`.
    EXPECT_EQ(compare_precedence(version("1.0.0-alpha.1"), version("1.0.0-alpha.beta")),
              std::weak_ordering::less);
    // The first identifiers already decide, beta before rc; the numbers 11 and 1 are never weighed
    // against each other.
    EXPECT_EQ(compare_precedence(version("1.0.0-beta.11"), version("1.0.0-rc.1")), std::weak_ordering::less);
    EXPECT_EQ(compare_precedence(version("1.0.0-rc.1"), version("1.0.0")), std::weak_ordering::less);
    // beta10 and beta2 are single identifiers with letters, so their bytes are compared: `1` sorts
    // before `2`, which makes beta10 the lower one.
    EXPECT_EQ(compare_precedence(version("1.0.0-beta10"), version("1.0.0-beta2")), std::weak_ordering::less);
}

// Each row lists requirements that one version would have to meet together. The order of the texts
// shouldn't matter, since the bounds are only ever tightened.
TEST(SemverRequirementChecks, OverlapByBoundsAlone) {
    struct Case {
        std::vector<const char*> texts;
        bool overlap;
    };
    // `>1` with `<2` is false because `>1` begins at 2.0.0, just where `<2` ends. `<0.0.0` fails
    // alone: both bounds lie at 0.0.0 and the upper one excludes it. In the last row the lower
    // bound carries through minor and major to the place beyond every version, above the upper
    // bound.
    const Case cases[] = {
        {{}, true},
        {{"*"}, true},
        {{"*", "*"}, true},
        {{"^1.2", "^2"}, false},
        {{"^1.2", ">=1.5"}, true},
        {{"=1.2.3", ">1.2.3"}, false},
        {{">1", "<2"}, false},
        {{"~1.2", "1.2.5"}, true},
        {{"^0.2.3", "0.3"}, false},
        {{"^0.0.3", ">=0.0.4"}, false},
        {{"^0", ">=0.9"}, true},
        {{"<=1.2", ">=1.2.9"}, true},
        {{"1.*", "2.*"}, false},
        {{"1.2.*", "1.2.9"}, true},
        {{"~1", "^1.9"}, true},
        {{"~1", ">=2"}, false},
        {{"^0.0", ">=0.0.9"}, true},
        {{"^0.0", ">=0.1"}, false},
        {{"<1.0.0", "<0.5"}, true},
        {{"<0.0.0"}, false},
        {{">=1, <3", "<3, >=2"}, true},
        // The pre-release part is not looked at, whichever way that errs.
        {{">=1.0.0-beta", "<1.0.0"}, false},
        {{"=1.2.3-alpha", "=1.2.3-beta"}, true},
        // The next number past the largest lies beyond every version, without wrapping.
        {{"=18446744073709551615", ">=18446744073709551615.5"}, true},
        {{"<18446744073709551615.18446744073709551615.18446744073709551615",
          ">18446744073709551615.18446744073709551615"},
         false},
    };
    for (const auto& c : cases) {
        std::vector<Requirement> list;
        // Joins the texts of the row so that a failure shows which list was tested.
        std::string shown;
        for (const char* text : c.texts) {
            list.push_back(requirement(text));
            shown += std::string(text) + " | ";
        }
        EXPECT_EQ(semver::requirements_overlap(list), c.overlap) << shown;
    }
}

// Equality of the comparators decides what is a repeat, not the versions they cover: `^1.2` and
// `^1.2.0` both stay although their bounds are the same, while `1.*` and `=1.x` parse to equal
// comparators and become one.
TEST(SemverRequirementChecks, MergeKeepsEachComparatorOnceInOrder) {
    struct Case {
        std::vector<const char*> texts;
        const char* merged;
    };
    // `*` brings no comparator of its own, and a requirement without comparators is written as
    // `*`. So the empty list gives `*`, and `*` with `~1` leaves just `~1`.
    const Case cases[] = {
        {{}, "*"},
        {{"*", "*"}, "*"},
        {{"^1.2", ">=1.5"}, "^1.2, >=1.5"},
        {{"^1.2", "^1.2"}, "^1.2"},
        {{"^1.2", "^1.2.0"}, "^1.2, ^1.2.0"},
        {{">=1, <3", "<3, >=2"}, ">=1, <3, >=2"},
        {{"=1.2.3-alpha", "=1.2.3-beta"}, "=1.2.3-alpha, =1.2.3-beta"},
        {{"1.*", "=1.x"}, "1.*"},
        {{"*", "~1"}, "~1"},
    };
    for (const auto& c : cases) {
        std::vector<Requirement> list;
        for (const char* text : c.texts) list.push_back(requirement(text));
        // Comparing the written text checks the order of the comparators along with their content.
        EXPECT_EQ(semver::requirement_text(semver::collect_version_comparators(list)), c.merged);
    }
}

}  // namespace
