#include "lib/text/utf8.h"
#include "lib/text/utf8_offset.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// Each text with the offset of its first bad byte, none when it is valid.
TEST(TextUtf8, ValidityOfSequences) {
    constexpr std::optional<std::size_t> valid;
    const std::pair<std::string, std::optional<std::size_t>> cases[] = {
        {"", valid},
        {"plain ascii text, longer than one word", valid},
        {"caf\xC3\xA9", valid},
        {"\xE2\x82\xAC and \xF0\x9F\x98\x80", valid},
        {"\xF4\x8F\xBF\xBF", valid},      // U+10FFFF
        {"a\xFFz", 1},                    // no lead byte
        {"\xC0\xAF", 0},                  // overlong slash
        {"\xE0\x80\xAF", 0},              // overlong in three bytes
        {"\xED\xA0\x80", 0},              // a surrogate
        {"\xF4\x90\x80\x80", 0},          // above U+10FFFF
        {"abcdefg\xC3", 7},               // cut short at the end
        {"abcdefgh\xE2\x82", 8},          // cut short after a full ASCII word
        {"\xC3\xA9\x80", 2},              // a stray continuation byte
        {std::string("a\0b", 3), valid},  // NUL is a character
        {"abcdefgh\xC3\xA9ijklmnop", valid},
        {"abcdefgh\xC3\xA9ijklmnopqrstuvw\xFF", 25},
    };
    for (const auto& [bytes, offset] : cases) {
        EXPECT_EQ(text::is_valid_utf8(bytes), !offset) << bytes;
        EXPECT_EQ(text::first_invalid_utf8(bytes), offset) << bytes;
    }
}

TEST(TextUtf8, LossyDecodingReplacesEachBadByte) {
    EXPECT_EQ(text::decode_utf8("a\xC3\xA9z"), U"a\u00E9z");
    EXPECT_EQ(text::decode_utf8("a\xFF\xE2\x82z"), U"a\uFFFD\uFFFD\uFFFDz");
    EXPECT_EQ(text::to_utf8_lossy("a\xFFz"), "a\xEF\xBF\xBDz");
    EXPECT_EQ(text::to_utf8_lossy("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(text::to_utf8_lossy("fine \xE2\x82\xAC"), "fine \xE2\x82\xAC");
}

TEST(TextUtf8, EncodingRoundTripsEveryScalarValue) {
    std::u32string all;
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        if (c < 0xD800 || c > 0xDFFF) all += c;
    }
    const std::string encoded = text::encode_utf8(all);
    EXPECT_TRUE(text::is_valid_utf8(encoded));
    EXPECT_EQ(text::decode_utf8(encoded), all);
    std::string one;
    text::append_utf8(one, U'\u20AC');
    EXPECT_EQ(one, "\xE2\x82\xAC");
}

TEST(TextUtf8, CharacterEndsSkipContinuationBytes) {
    const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z";
    std::vector<std::size_t> starts;
    for (std::size_t at = 0; at < text.size(); at = text::utf8_character_end(text, at)) starts.push_back(at);
    EXPECT_EQ(starts, (std::vector<std::size_t>{0, 1, 3, 6, 10}));
    EXPECT_EQ(text::utf8_character_end("\xE2\x82", 0), 2u);  // cut short: ends with the text
    EXPECT_EQ(text::utf8_character_end("\x80\x80x", 0),
              2u);  // stray continuation bytes stay with the byte before them
    EXPECT_FALSE(text::is_utf8_continuation('a'));
    EXPECT_FALSE(text::is_utf8_continuation('\xC3'));
    EXPECT_TRUE(text::is_utf8_continuation('\xA9'));
}

// Text as the readers of text files take it: well-formed, without NUL.
TEST(TextUtf8, TextHoldsNoNul) {
    EXPECT_TRUE(text::is_utf8_text("a: é €\xF0\x9F\x98\x80"));
    EXPECT_FALSE(text::is_utf8_text(std::string_view("a\0b", 3)));
    const char* bad[] = {
        "\xFF\xFE"
        "a",
        "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82"};
    for (const char* text : bad) EXPECT_FALSE(text::is_utf8_text(text)) << text;
}

}  // namespace
