/*
 * Checks the layout of `render_text_table`: column widths, the two blanks between columns, padding
 * and the width limit, by comparing the whole rendered text.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kiv-core/src/listing/text_table.h"

namespace kiv::testing {
namespace {

TEST(TextTable, ColumnsAreAsWideAsTheirWidestCellInCharacters) {
    struct Case {
        const char* name;
        std::vector<TextRow> rows;
        std::string text;
    };
    // Widths count characters, not bytes: "crème" takes six bytes in UTF-8 but is padded like
    // "plain". For the empty cell, "a" is followed by 2 + 6 + 2 blanks before "-", since FORMAT
    // still sets that column's width.
    const Case cases[] = {
        {"header alone", {{"A", "BB", "C"}}, "A  BB  C\n"},
        {"accented letters count once",
         {{"NAME", "X"}, {"crème", "1"}, {"plain", "2"}},
         "NAME   X\ncrème  1\nplain  2\n"},
        {"a wider cell widens its column", {{"A", "B"}, {"façade", "x"}}, "A       B\nfaçade  x\n"},
        {"an empty cell keeps its place",
         {{"A", "FORMAT", "D"}, {"a", "", "-"}},
         "A  FORMAT  D\na          -\n"},
        {"trailing blanks are removed", {{"A", "LONGER"}, {"a", "b"}, {"a", ""}}, "A  LONGER\na  b\na\n"},
        {"no rows", {}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(render_text_table(c.rows), c.text) << c.name;
}

// A cell wider than the limit is kept whole; the column's other cells are padded to the limit.
TEST(TextTable, WidthsStopAtTheLimit) {
    // Built from the constant, so the test holds for whatever limit is set, with a cell ten
    // characters beyond it.
    const std::string wide(text_table_max_width + 10, 'w');
    const std::string text = render_text_table({{"A", "B"}, {wide, "x"}, {"a", "y"}});
    EXPECT_EQ(text, "A" + std::string(text_table_max_width - 1, ' ') + "  B\n" + wide + "  x\n" + "a" +
                        std::string(text_table_max_width - 1, ' ') + "  y\n");
}

}  // namespace
}  // namespace kiv::testing
