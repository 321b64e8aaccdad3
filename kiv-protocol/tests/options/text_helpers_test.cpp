/*
 * Checks the reading of A1-style cell references and the shortening of text to one line. The first
 * gives nullopt for malformed or out-of-range input; the second returns a string in each case.
 */
#include "kiv-protocol/src/options/text_helpers.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

TEST(CellReference, ReadsA1Notation) {
    struct Case {
        std::string_view text;
        std::optional<CellReference> expected;
    };
    // The expected pair is row, then column, both counted from zero, so `$B$3` is {2, 1}.
    // XFD1048576 is the last cell allowed: XFD is 24 * 676 + 6 * 26 + 4 = 16384, index 16383. The
    // row with eleven digits must be refused, not wrapped around.
    const Case cases[] = {
        {"A1", CellReference{0, 0}},
        {" $B$3 ", CellReference{2, 1}},
        {"b3", CellReference{2, 1}},
        {"XFD1048576", CellReference{1048575, 16383}},
        {"A007", CellReference{6, 0}},
        {"\u00a0C2\u3000", CellReference{1, 2}},
        {"XFE1", std::nullopt},
        {"A0", std::nullopt},
        {"A1048577", std::nullopt},
        {"ABCD1", std::nullopt},
        {"1A", std::nullopt},
        {"A", std::nullopt},
        {"A1B", std::nullopt},
        {"$$A1", std::nullopt},
        {"A$$1", std::nullopt},
        {"B 3", std::nullopt},
        {"", std::nullopt},
        {"A-1", std::nullopt},
        {"A99999999999", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_cell_reference(c.text), c.expected) << c.text;
}

TEST(TruncateLine, CollapsesAndCutsByCharacters) {
    EXPECT_EQ(truncate_line("select a,\n\t  b\r\n  from   t  ", 60), "select a, b from t");
    std::string sixty(60, 'x');
    EXPECT_EQ(truncate_line(sixty, 60), sixty);
    // The ellipsis comes on top of the limit, so a cut line has 61 characters.
    EXPECT_EQ(truncate_line(sixty + "y", 60), sixty + "\u2026");
    EXPECT_EQ(truncate_line(" \n\t ", 60), "");
    // An accented letter is one character however many bytes it takes.
    std::string accented = std::string(59, 'x') + "\u00e9";
    EXPECT_EQ(truncate_line(accented, 60), accented);
    EXPECT_EQ(truncate_line(accented + "z", 60), accented + "\u2026");
}

}  // namespace
}  // namespace kiv
