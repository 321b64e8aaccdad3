/*
 * Checks white space recognition against ICU over all of Unicode, then trimming on UTF-8 and on
 * UTF-32 text.
 */
#include "lib/text/white_space.h"

#include <gtest/gtest.h>

#include <unicode/uchar.h>

#include <string>

#include "lib/text/utf8.h"

namespace {

// ICU's White_Space property is the reference for every code point, in both forms.
TEST(TextWhiteSpace, AgreesWithTheUnicodeProperty) {
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        // Surrogates have no well-formed UTF-8 form, so they are left out.
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        const bool expected = u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE) != 0;
        // An assertion that ends the test at the first mismatch, as this loop runs over a million
        // times.
        ASSERT_EQ(text::is_white_space(c), expected) << std::hex << static_cast<unsigned>(c);
        std::string bytes = "x";
        text::append_utf8(bytes, c);
        bytes += "y";
        // What remains without the "x" and "y" is the encoded length of the character, which
        // starts at offset 1 and ends at 1 + length.
        const std::size_t length = bytes.size() - 2;
        ASSERT_EQ(text::white_space_length_at(bytes, 1), expected ? length : 0) << std::hex << unsigned(c);
        ASSERT_EQ(text::white_space_length_before(bytes, 1 + length), expected ? length : 0);
    }
}

TEST(TextWhiteSpace, TrimsBothForms) {
    const std::string nbsp = "\xC2\xA0", ideographic = "\xE3\x80\x80";
    const std::string padded = " \t" + nbsp + "a b" + ideographic + "\n";
    EXPECT_EQ(text::trim_white_space(padded), "a b");
    EXPECT_EQ(text::trim_leading_white_space(padded), "a b" + ideographic + "\n");
    EXPECT_EQ(text::trim_trailing_white_space(padded), " \t" + nbsp + "a b");
    // A byte that is not valid UTF-8 is no white space: it stops the trimming and is kept.
    EXPECT_EQ(text::trim_white_space(" \xFF "), "\xFF");
    EXPECT_EQ(text::trim_white_space("   "), "");
    EXPECT_EQ(text::trim_white_space("\xC2\xA0 x y\t\xE3\x80\x80"), "x y");
    EXPECT_EQ(text::trim_white_space(" \t\n\xC2\xA0"
                                     "a b\xE3\x80\x80\r\n"),
              "a b");
    // U+2028 and U+0085 count as white space too, so nothing remains.
    EXPECT_EQ(text::trim_white_space("\xE2\x80\xA8 \xC2\x85"), "");

    const std::u32string wide = U" \u00A0a b\u3000\n";
    EXPECT_EQ(text::trim_white_space(std::u32string_view(wide)), U"a b");
    EXPECT_EQ(text::trim_leading_white_space(std::u32string_view(wide)), U"a b\u3000\n");
    EXPECT_EQ(text::trim_trailing_white_space(std::u32string_view(wide)), U" \u00A0a b");
}

}  // namespace
