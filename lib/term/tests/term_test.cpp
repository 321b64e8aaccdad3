/*
 * Checks of the status line, the line indenting and the colour decision, made on plain arguments
 * and returned values, so that no terminal is needed.
 */
#include <gtest/gtest.h>

#include "lib/term/color.h"
#include "lib/term/status_line.h"
#include "lib/term/style.h"

namespace {

TEST(StatusLine, WidensLabelAndIndentsFurtherLines) {
    struct Case {
        std::string label;
        std::string message;
        std::string expected;
    };
    // Labels are set flush right in ten columns, so "Run" gets seven blanks, while the twelve
    // characters of "LongerLabel!" stay whole. Further lines start at column twelve, after the
    // label and its two blanks, and keep their own indent: "  second" ends up behind fourteen.
    const Case cases[] = {
        {"Deprecated", "x", "Deprecated  x"},
        {"Run", "", "       Run  "},
        {"LongerLabel!", "m", "LongerLabel!  m"},
        {"Run", "first  \n\n  second  \r\nthird",
         "       Run  first\n\n              second  \n            third"},
        {"Run", "one\n   \ntwo\n", "       Run  one\n\n            two"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(term::status_line("", c.label, c.message, false), c.expected) << c.message;
}

TEST(StatusLine, ColourWrapsTheWidenedLabel) {
    const std::string style = term::sgr(term::bold) + term::sgr(term::green);
    // The blanks that widen "Ok" to ten come after the colour codes, so the width counts the label
    // alone; the reset precedes the message.
    EXPECT_EQ(term::status_line(style, "Ok", "done", true), "\033[1m\033[32m        Ok\033[0m  done");
}

TEST(StatusLine, IndentLines) {
    EXPECT_EQ(term::indent_lines(""), "");
    // A final line break starts no further line to indent.
    EXPECT_EQ(term::indent_lines("a\r\nb\n"), "  a\n  b\n");
}

TEST(ColorRule, Decision) {
    using term::ColorChoice;
    struct Case {
        ColorChoice choice;
        bool json;
        std::optional<std::string_view> no_color;
        bool tty;
        bool expected;
    };
    // The order of precedence: json beats even `always`, `always` beats no_color, and an empty
    // no_color counts as unset.
    const Case cases[] = {
        {ColorChoice::always, true, std::nullopt, true, false},
        {ColorChoice::always, false, "1", false, true},
        {ColorChoice::never, false, std::nullopt, true, false},
        {ColorChoice::automatic, false, std::nullopt, true, true},
        {ColorChoice::automatic, false, std::nullopt, false, false},
        {ColorChoice::automatic, false, "", true, true},
        {ColorChoice::automatic, false, "1", true, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(term::decide_color(c.choice, c.json, c.no_color, c.tty), c.expected);
}

}  // namespace
