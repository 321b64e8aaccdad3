/*
 * Checks that padding is measured in characters, with texts whose byte count differs from it.
 */
#include "lib/text/fill.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>

namespace {

TEST(TextFill, FillingCountsCharactersNotBytes) {
    // The four-byte emoji already fills a width of 1, so it gets no blank.
    const std::tuple<std::string, std::size_t, std::string> cases[] = {
        {"ab", 4, "ab  "},
        {"caf\xC3\xA9", 6, "caf\xC3\xA9  "},  // 5 bytes, 4 characters
        {"\xF0\x9F\x98\x80", 1, "\xF0\x9F\x98\x80"},
        {"longer", 3, "longer"},  // never cut
        {"", 2, "  "},
    };
    for (const auto& [text, width, filled] : cases)
        EXPECT_EQ(text::fill_to_characters(text, width), filled) << text;
}

}  // namespace
