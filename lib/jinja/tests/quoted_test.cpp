/*
 * Runs a table of texts through both quoting modes and compares the whole output, quotation marks
 * included. Control characters, HTML-sensitive characters, text beyond ASCII and a malformed byte
 * show where the modes differ.
 */
#include "lib/jinja/quoted.h"

#include <gtest/gtest.h>

namespace jinja {
namespace {

std::string quoted(std::string_view s, Quoting mode) {
    std::string out;
    write_quoted(out, s, mode);
    return out;
}

// The two modes share the common escapes and part ways on the rest.
TEST(Quoted, EscapesByMode) {
    struct Case {
        std::string_view text;
        // Bytes from 0x80 up pass through as they are, even the malformed 0xFF, while 0x7F is
        // escaped.
        const char* debug;
        // U+1D11E becomes two escapes, a surrogate pair.
        const char* json;
    } cases[] = {
        {"a\"b\\c", R"("a\"b\\c")", R"("a\"b\\c")"},
        {"\n\r\t", R"("\n\r\t")", R"("\n\r\t")"},
        {"\b\f", R"("\x08\x0c")", R"("\b\f")"},
        {std::string_view("\x01\x1f\x7f", 3), R"("\x01\x1f\x7f")", "\"\\u0001\\u001f\x7f\""},
        {"<a href='x'>&", R"("<a href='x'>&")", R"("\u003ca href=\u0027x\u0027\u003e\u0026")"},
        {"\xc3\xa9", "\"\xc3\xa9\"", R"("\u00e9")"},
        {"\xf0\x9d\x84\x9e", "\"\xf0\x9d\x84\x9e\"", R"("\ud834\udd1e")"},
        {"a\xff", "\"a\xff\"", R"("a\ufffd")"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(quoted(c.text, Quoting::debug), c.debug) << c.text;
        EXPECT_EQ(quoted(c.text, Quoting::json), c.json) << c.text;
    }
}

}  // namespace
}  // namespace jinja
