/*
 * Checks how numbers become text for a locale and how text is read back as a number. A locale is
 * found by tag, then passed to the plain, compact, percent and currency formatters; `signed_text`
 * works afterwards on finished text. The cases concentrate on rounding ties, values that round to
 * zero, infinities, and separators that are special spaces or quotes.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "kiv-core/src/values/format.h"

namespace kiv::numbers {
namespace {

// The tag must be a known one, since the result is dereferenced unchecked.
Locale locale(const char* tag) { return *find_locale(tag); }

constexpr double inf = std::numeric_limits<double>::infinity();

TEST(NumbersLocale, FindsRowsAndFallsBackToTheLanguage) {
    struct Case {
        const char* tag;
        const char* row;
    };
    // Case and the choice of `-` or `_` don't matter. A region with its own row wins, as `de-CH`
    // does; otherwise the language's row is used, so `de-AT` gives `de`.
    const Case cases[] = {{"de-AT", "de"},    {"de-DE", "de"},    {"es_mx", "es-MX"}, {"fr-BE", "fr"},
                          {"de_ch", "de-CH"}, {"DE-ch", "de-CH"}, {"en-GB", "en"},    {"zh-TW", "zh"},
                          {"pt-PT", "pt"},    {"ko", "ko"}};
    for (const Case& c : cases) EXPECT_EQ(locale(c.tag).tag, c.row) << c.tag;
    // Malformed tags and the well-formed but unknown `xx` get the same message.
    for (const char* bad : {"", "d", "deut", "de-", "de-CH-x", "de-C!", "xx"}) {
        EXPECT_EQ(find_locale(bad).error().message,
                  std::string("unknown locale `") + bad +
                      "`; use a language KIV knows (en, de, fr, it, es, nl, pt, sv, da, nb, no, fi, "
                      "pl, cs, ja, zh, ko), optionally with a region (`de-DE`)");
    }
}

TEST(NumbersFormat, RoundsTiesAwayFromZeroAndGroupsByLocale) {
    struct Case {
        const char* tag;
        double value;
        int decimals;
        const char* text;
    };
    // The results match scaling by a power of ten before rounding: as doubles, 2.675 * 100 is
    // 267.5 and rounds up, while 1.005 * 100 falls just under 100.5 and rounds down. Likewise
    // 1e300 with 12 decimals overflows to `inf`. A negative value that rounds to zero loses its
    // sign.
    const Case cases[] = {
        {"en", 2.5, 0, "3"},
        {"en", -2.5, 0, "-3"},
        {"en", 0.5, 0, "1"},
        {"en", 0.125, 2, "0.13"},
        {"en", 2.675, 2, "2.68"},
        {"en", 1.005, 2, "1.00"},
        {"en", -0.0, 0, "0"},
        {"en", -0.001, 2, "0.00"},
        {"en", 999, 0, "999"},
        {"en", 1000, 0, "1,000"},
        {"en", 100000, 0, "100,000"},
        {"en", 1234567, 0, "1,234,567"},
        {"de", 1234567.5, 1, "1.234.567,5"},
        {"fr", 1234567, 0, "1\u202F234\u202F567"},
        {"de-CH", 1234.5, 2, "1\u2019234.50"},
        {"pt", 1234, 0, "1\u00A0234"},
        {"en", 1e300, 12, "inf"},
        {"en", -inf, 0, "-inf"},
        {"en", std::nan(""), 2, "NaN"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(format_number(locale(c.tag), c.value, c.decimals), c.text) << c.value;
}

TEST(NumbersFormat, CompactPercentCurrencyAndSigned) {
    const Locale en = locale("en");
    const Locale de = locale("de");
    struct Case {
        double value;
        int decimals;
        const char* text;
    };
    // A value moves up a unit once it rounds to 1 there: 950 is 0.95K, which gives 1.0, while 949
    // gives 0.9 and stays. Trailing zeros are dropped, and T is the largest unit, so 5e15 becomes
    // 5,000T.
    const Case compact[] = {
        {950, 1, "1K"},       {949, 1, "949"}, {500, 0, "1K"},      {999999, 1, "1M"}, {1e6, 1, "1M"},
        {1250000, 1, "1.3M"}, {0.5, 1, "0.5"}, {-1500, 1, "-1.5K"}, {1500, 1, "1.5K"}, {-2340000, 1, "-2.3M"},
        {5e15, 1, "5,000T"},  {12.0, 1, "12"}, {-inf, 1, "-infT"}};
    for (const Case& c : compact) EXPECT_EQ(format_compact(en, c.value, c.decimals), c.text) << c.value;
    EXPECT_EQ(format_compact(de, 1500, 1), "1,5K");

    EXPECT_EQ(format_percent(en, 0.1234, 1), "12.3%");
    EXPECT_EQ(format_percent(de, 0.1234, 1), "12,3\u00A0%");
    // Unlike the compact form, a percentage keeps its trailing zero.
    EXPECT_EQ(format_percent(en, 0.5, 1), "50.0%");

    EXPECT_EQ(format_currency(en, 1234.5, "EUR", 0), "€1,235");
    EXPECT_EQ(format_currency(de, 1234.5, "EUR", 0), "1.235\u00A0€");
    EXPECT_EQ(format_currency(de, -1234.5, "EUR", 2), "-1.234,50\u00A0€");
    EXPECT_EQ(format_currency(en, -1234.5, "USD", 2), "-$1,234.50");
    EXPECT_EQ(format_currency(en, -0.001, "USD", 2), "$0.00");
    // Symbols made of letters are set off by a no-break space; `$` and `€` in front of a number
    // are not.
    EXPECT_EQ(format_currency(en, 1234.5, "CHF", 0), "CHF\u00A01,235");
    EXPECT_EQ(format_currency(en, 1234.5, "ZAR", 0), "R\u00A01,235");
    EXPECT_EQ(format_currency(locale("de-CH"), 1234.5, "CHF", 2), "CHF\u00A01\u2019234.50");
    EXPECT_EQ(format_currency(en, inf, "USD", 0), "$inf");
    // Negative infinity keeps its sign.
    EXPECT_EQ(format_currency(en, -inf, "USD", 0), "-$inf");

    // A hyphen becomes the true minus sign U+2212, a text that already has a sign isn't given a
    // second, and a zero gets none, even when it was rounded from 0.004.
    EXPECT_EQ(signed_text(format_number(en, 1234, 0)), "+1,234");
    EXPECT_EQ(signed_text(format_number(en, -1234, 0)), "\u22121,234");
    EXPECT_EQ(signed_text("0"), "0");
    EXPECT_EQ(signed_text("-3"), "\u22123");
    EXPECT_EQ(signed_text("\u22123"), "\u22123");
    EXPECT_EQ(signed_text("  +3"), "+3");
    EXPECT_EQ(signed_text("5%"), "+5%");
    EXPECT_EQ(signed_text(format_number(en, 0.004, 2)), "0.00");
}

TEST(NumbersFormat, ReadsNumberTexts) {
    EXPECT_EQ(parse_number_text(" 12.5 "), 12.5);
    EXPECT_EQ(parse_number_text("-1e3"), -1000);
    EXPECT_EQ(parse_number_text("+2"), 2);
    EXPECT_TRUE(std::isinf(*parse_number_text("Infinity")));
    EXPECT_TRUE(std::isnan(*parse_number_text("NaN")));
    // Overflow reads as infinity and isn't a failure.
    EXPECT_TRUE(std::isinf(*parse_number_text("1e999")));
    // Commas are refused whether meant as decimal or grouping marks, and so are the `nan(...)`
    // spellings that the C library's `strtod` accepts.
    for (const char* bad :
         {"12,5", "1,234", "true", "", "--1", "+-1", "1x", "nan(1)", "NaN()", "-nan(abc)"}) {
        EXPECT_FALSE(parse_number_text(bad)) << bad;
    }
}

}  // namespace
}  // namespace kiv::numbers
