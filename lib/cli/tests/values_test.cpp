/*
 * Checks number parsing with its exact refusal texts, and the choice of the closest word. The
 * number cases run through one table, in which a missing value means that the text must be refused
 * for the given reason.
 */
#include <gtest/gtest.h>

#include "lib/cli/suggest.h"
#include "lib/cli/values.h"

namespace {

using cli::BoundKind;

TEST(RangedNumber, ReadsAndRefuses) {
    const cli::NumberRange any{};
    const cli::NumberRange one_to_500{{BoundKind::included, 1}, {BoundKind::included, 500}};
    const cli::NumberRange from_one{{BoundKind::included, 1}, {}};
    struct Case {
        cli::NumberRange range;
        std::string text;
        std::optional<std::uint64_t> value;
        std::string reason;
    };
    // The two longest numbers are the largest 64-bit value and that value plus one. The last range
    // excludes 0 and 10, yet its message reads 1..10, because an excluded lower bound is shown as
    // the next number up.
    const Case cases[] = {
        {any, "+5", 5, ""},
        {any, "05", 5, ""},
        {any, "18446744073709551615", 18446744073709551615ULL, ""},
        {any, "", std::nullopt, "cannot parse integer from empty string"},
        {any, "+", std::nullopt, "invalid digit found in string"},
        {any, "-1", std::nullopt, "invalid digit found in string"},
        {any, "5.0", std::nullopt, "invalid digit found in string"},
        {any, " 5", std::nullopt, "invalid digit found in string"},
        {any, "18446744073709551616", std::nullopt, "number too large to fit in target type"},
        {one_to_500, "0", std::nullopt, "0 is not in 1..=500"},
        {from_one, "0", std::nullopt, "0 is not in 1..18446744073709551615"},
        {{{BoundKind::excluded, 0}, {BoundKind::excluded, 10}}, "10", std::nullopt, "10 is not in 1..10"},
    };
    for (const auto& c : cases) {
        auto n = cli::parse_ranged_number(c.range, c.text);
        if (c.value) {
            // Fatal, so that a refused number is never dereferenced below.
            ASSERT_TRUE(n.has_value()) << c.text;
            EXPECT_EQ(*n, *c.value);
        } else {
            ASSERT_FALSE(n.has_value()) << c.text;
            EXPECT_EQ(n.error(), c.reason);
        }
    }
}

TEST(Suggestions, ClosestWord) {
    const std::vector<std::string> names{"validate", "run", "compile", "explain"};
    // Each of the first three is one edit away: a swap, a missing letter and a swap. "zzz" and "x"
    // are 3 away from "run", where only 1 is allowed.
    EXPECT_EQ(cli::closest_word("rnu", names), "run");
    EXPECT_EQ(cli::closest_word("valdate", names), "validate");
    EXPECT_EQ(cli::closest_word("expalin", names), "explain");
    EXPECT_EQ(cli::closest_word("zzz", names), std::nullopt);
    EXPECT_EQ(cli::closest_word("x", names), std::nullopt);
}

}  // namespace
