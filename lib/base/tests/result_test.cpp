/*
 * Checks that a result holds either its value or its error message unchanged, and that added
 * context goes in front of the cause, with a small parser that refuses zero and negatives as the
 * source of errors.
 */
#include "lib/base/result.h"

#include <gtest/gtest.h>

namespace {

base::Result<int> parse_positive(int value) {
    if (value <= 0) return base::fail("not a positive number");
    return value;
}

TEST(Result, CarriesValueOrOneMessage) {
    EXPECT_EQ(parse_positive(3).value(), 3);
    auto failed = parse_positive(-1);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "not a positive number");
}

TEST(Result, ContextComesBeforeTheCause) {
    auto failed = parse_positive(0);
    ASSERT_FALSE(failed);
    EXPECT_EQ(base::with_context("can't read `threads`", failed.error()).message,
              "can't read `threads`: not a positive number");
}

}  // namespace
