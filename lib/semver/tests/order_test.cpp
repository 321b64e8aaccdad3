/*
 * Pins the order that compare_versions gives to parsed versions, and how split_digit_runs cuts a
 * text into runs. Each pair is checked in both directions, so a comparison that is right only one
 * way round fails. The order is finer than precedence, since build metadata and leading zeros
 * decide too.
 */
#include "lib/semver/order.h"

#include <gtest/gtest.h>
#include "lib/semver/tests/parsed_version.h"

namespace {

using semver::compare_versions;
using semver::tests::version;

TEST(SemverOrder, SplitsIntoDigitAndOtherRuns) {
    using Runs = std::vector<std::string_view>;
    EXPECT_EQ(semver::split_digit_runs(""), Runs{});
    EXPECT_EQ(semver::split_digit_runs("rc10b"), (Runs{"rc", "10", "b"}));
    EXPECT_EQ(semver::split_digit_runs("2024"), Runs{"2024"});
    // The two bytes of `é` stay together, as neighbouring bytes that aren't digits form one run.
    EXPECT_EQ(semver::split_digit_runs("é1é"), (Runs{"é", "1", "é"}));
}

// Each row: the first version is strictly smaller than the second.
TEST(SemverOrder, OrdersEveryPairBothWays) {
    // Digit runs compare by value, so beta2 comes before beta10, which compare_precedence orders
    // the other way round. Runs of equal value still differ: a01 comes before a1 in a pre-release,
    // but build 1 before build 01.
    const std::pair<const char*, const char*> smaller_greater[] = {
        {"1.9.0", "1.10.0"},
        {"1.99.99", "2.0.0"},
        {"1.0.0-rc.1", "1.0.0"},
        {"1.0.0-beta2", "1.0.0-beta10"},
        {"1.0.0-rc.2", "1.0.0-rc.10"},
        {"1.0.0-alpha", "1.0.0-alpha.1"},
        {"1.0.0-rc.1", "1.0.0-rc1"},
        {"1.0.0-1", "1.0.0-a"},
        {"1.0.0-a01", "1.0.0-a1"},
        {"1.0.0-alpha", "1.0.0-beta"},
        {"1.0.0-a", "1.0.0-ab"},
        {"1.0.0-rc.9", "1.0.0-rc.10"},
        {"1.0.0-rc.2+z", "1.0.0-rc.10+a"},
        {"1.0.0", "1.0.0+1"},
        {"1.0.0+1", "1.0.0+01"},
        {"1.0.0+01", "1.0.0+2"},
        {"1.0.0+9", "1.0.0+a"},
        {"1.0.0+a", "1.0.0+a.1"},
        {"1.0.0+b", "1.0.0+b7"},
        {"1.0.0+zzz", "1.0.1"},
        {"1.0.0-rc.1+zzz", "1.0.0-rc.2"},
        {"1.0.0", "18446744073709551615.0.0"},
    };
    for (const auto& [small, great] : smaller_greater) {
        EXPECT_EQ(compare_versions(version(small), version(great)), std::strong_ordering::less)
            << small << " < " << great;
        EXPECT_EQ(compare_versions(version(great), version(small)), std::strong_ordering::greater)
            << great << " > " << small;
    }
}

TEST(SemverOrder, OnlyIdenticalVersionsAreEqual) {
    for (const char* text : {"1.0.0", "1.0.0-rc.1", "1.0.0-a01+b.01", "0.0.0+0"}) {
        EXPECT_EQ(compare_versions(version(text), version(text)), std::strong_ordering::equal) << text;
    }
}

}  // namespace
