/*
 * Checks that case folding touches ASCII letters alone, in strings and in comparisons.
 */
#include "lib/text/ascii.h"

#include <gtest/gtest.h>

namespace {

TEST(Ascii, OnlyAsciiLettersChange) {
    // The characters @ [ ` { sit directly beside the letter ranges, so a bound off by one would
    // change them.
    EXPECT_EQ(text::ascii_lower("SELECT Ünïcode @[`{ 09"), "select Ünïcode @[`{ 09");
    EXPECT_EQ(text::ascii_lower(std::string_view("\xC3\x89", 2)), "\xC3\x89");
}

TEST(Ascii, EqualsInAnyCase) {
    struct Case {
        std::string_view text;
        std::string_view lower;
        bool equal;
    };
    // The last pair is É and é in UTF-8, which stay different.
    const Case cases[] = {
        {"HTTPS", "https", true}, {"Null", "null", true}, {"nul", "null", false},
        {"nulls", "null", false}, {"", "", true},         {"\xC3\x89", "\xC3\xA9", false},
    };
    for (const Case& c : cases) EXPECT_EQ(text::equals_ascii_lower(c.text, c.lower), c.equal) << c.text;
}

}  // namespace
