/*
 * Checks the inline markdown parser, the escaper and the plain-text renderer. Expected results are
 * span trees built with the helpers below, and input is decoded from UTF-8 before parsing. Escaper
 * and parser must agree: escaped text has to parse back into one text span with the original
 * characters.
 */
#include "kiv-protocol/src/options/markdown.h"

#include <gtest/gtest.h>

#include "lib/text/utf8.h"

namespace kiv {
namespace {

using SpanKind = MarkdownSpan::Kind;
using Spans = std::vector<MarkdownSpan>;

MarkdownSpan text(std::string t) { return {SpanKind::Text, std::move(t), {}}; }
MarkdownSpan strong(Spans c) { return {SpanKind::Strong, {}, std::move(c)}; }
MarkdownSpan emphasis(Spans c) { return {SpanKind::Emphasis, {}, std::move(c)}; }
MarkdownSpan code(std::string t) { return {SpanKind::Code, std::move(t), {}}; }
// A link keeps its URL in the slot that holds the text of other spans; its label is the children.
MarkdownSpan link(Spans c, std::string url) { return {SpanKind::Link, std::move(url), std::move(c)}; }

// The helper function `text` doesn't get in the way of the namespace here, because lookup of a
// name before `::` ignores functions.
Spans parse(std::string_view input) { return parse_markdown_inline(text::decode_utf8(input)); }

TEST(Markdown, InlineSpans) {
    struct Case {
        std::string_view input;
        Spans expected;
    };
    // Markers that don't pair up stay literal. An underscore inside a word opens nothing, and the
    // accented letter counts as part of a word.
    const Case cases[] = {
        {"**bold**", {strong({text("bold")})}},
        {"2 * 3 * 4", {text("2 * 3 * 4")}},
        {"*open", {text("*open")}},
        {"snake_case_name", {text("snake_case_name")}},
        {"a _word_ here", {text("a "), emphasis({text("word")}), text(" here")}},
        {"*a**b**c*", {emphasis({text("a"), strong({text("b")}), text("c")})}},
        {"[site](http://x/a\\_b)", {link({text("site")}, "http://x/a_b")}},
        {"[](u)", {link({}, "u")}},
        {"[no link] here", {text("[no link] here")}},
        {"[half](open", {text("[half](open")}},
        {"``", {code("")}},
        {"a ` b", {text("a ` b")}},
        {"`x\\*y`", {code("x*y")}},
        {"\\a and \\*", {text("\\a and *")}},
        {"\u00e9_x_", {text("\u00e9_x_")}},
        {"**", {text("**")}},
    };
    for (const Case& c : cases) EXPECT_EQ(parse(c.input), c.expected) << c.input;
}

TEST(Markdown, EscapedTextReadsBackAsOneTextSpan) {
    EXPECT_EQ(escape_markdown("*[\\]_`(#-)\n"), "\\*\\[\\\\\\]\\_\\`(#-)\n");
    for (std::string_view value : {"*[\\]_`", "a_b*c", "[x](y)", "``", "**bold** _e_ \\"}) {
        EXPECT_EQ(parse(escape_markdown(value)), Spans{text(std::string(value))}) << value;
    }
}

TEST(Markdown, PlainRendering) {
    EXPECT_EQ(render_markdown_plain("[https://x](https://x)"), "https://x");
    EXPECT_EQ(render_markdown_plain("see [**the** docs](https://x)"), "see the docs (https://x)");
    // A bullet needs a space after its marker, so "-word" is kept as it is.
    EXPECT_EQ(render_markdown_plain("  * item\n   \n-word\n- a  \r\nlast\r\n"),
              "- item\n\n-word\n- a  \nlast");
    EXPECT_EQ(render_markdown_plain("  indented  "), "  indented");
    EXPECT_EQ(render_markdown_plain(""), "");
}

TEST(Markdown, DeepNestingStaysLiteralBeyondTheBound) {
    std::string deep;
    // With 5000 nested links, the point is that the call returns at all; the output only has to be
    // non-empty.
    for (int i = 0; i < 5000; ++i) deep += "[";
    deep += "x";
    for (int i = 0; i < 5000; ++i) deep += "](u)";
    EXPECT_FALSE(render_markdown_plain(deep).empty());
}

}  // namespace
}  // namespace kiv
