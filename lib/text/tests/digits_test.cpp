/*
 * Checks the limits of both digit readers: position, count, foreign characters and the largest
 * value.
 */
#include "lib/text/digits.h"

#include <gtest/gtest.h>

namespace text {
namespace {

TEST(TextDigits, FixedDigitsReadExactlyTheirCount) {
    EXPECT_EQ(fixed_digits("2024-05-01", 0, 4), 2024u);
    EXPECT_EQ(fixed_digits("2024-05-01", 5, 2), 5u);
    // Only two characters are left at position 8.
    EXPECT_EQ(fixed_digits("2024-05-01", 8, 3), std::nullopt);
    EXPECT_EQ(fixed_digits("2024-05-01", 3, 2), std::nullopt);
    // A start past the end gives nothing rather than an exception.
    EXPECT_EQ(fixed_digits("12", 5, 1), std::nullopt);
    EXPECT_EQ(fixed_digits("1234567890", 0, 10), std::nullopt);
}

TEST(TextDigits, DecimalDigitsStopAtSixtyFourBits) {
    EXPECT_EQ(decimal_digits("0042"), 42u);
    // The largest 64-bit value passes, and one more is refused.
    EXPECT_EQ(decimal_digits("18446744073709551615"), UINT64_MAX);
    EXPECT_EQ(decimal_digits("18446744073709551616"), std::nullopt);
    EXPECT_EQ(decimal_digits(""), std::nullopt);
    EXPECT_EQ(decimal_digits("+1"), std::nullopt);
    EXPECT_EQ(decimal_digits("1 "), std::nullopt);
}

}  // namespace
}  // namespace text
