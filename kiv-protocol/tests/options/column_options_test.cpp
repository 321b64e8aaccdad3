/*
 * Pins how column options, formulas and Excel number formats are checked, and the exact text of
 * each complaint. JSON goes through parse_column_options, which returns a parsed value together
 * with a list of messages, so bad input still yields a result. The formula and number-format
 * validators are also called directly; they return the bare problem, such as "must start with
 * `=`", which the column messages put behind the column name and the offending text. The last test
 * writes a parsed map back to JSON. Texts are compared whole, so rewording a message in the parser
 * means changing it here too.
 */
#include "kiv-protocol/src/options/column_options.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kiv {
namespace {

using Json = nlohmann::ordered_json;
using Messages = std::vector<std::string>;
using PieceKind = FormulaPiece::Kind;

// Whole message lists are compared, so their number and order count as well as their words. One
// column with a bad `format`, `formula` and `total` expects three messages, which shows that
// checking goes on after the first bad key.
TEST(ColumnOptions, MessagesNameTheColumnAndKeepGoodKeys) {
    struct Case {
        std::string columns;
        Messages expected;
    };
    // The raw strings use the delimiter `j` because a formula such as "=SUM({a:*})" contains a
    // parenthesis followed by a quote, which would end a plain raw string early. `{a}` means a
    // cell on the same row and `{a:*}` the whole column, so each is accepted in one place and
    // refused in the other: a total takes `{a:*}`, a row formula takes `{b}`.
    const Case cases[] = {
        {R"j([1])j", {"`columns` must be a map from column name to options like `{format: \"#,##0.00\"}`"}},
        {R"j({"a": "wide"})j", {"column `a` must be a map of options like `{format: \"#,##0.00\"}`"}},
        {R"j({"a": {"width": 255}, "b": {"width": 0.5}, "c": {"width": "auto"}})j", {}},
        {R"j({"a": {"width": 0}})j",
         {"column `a`: `width` must be `auto` or a number of characters from 1 to 255"}},
        {R"j({"a": {"width": 256}})j",
         {"column `a`: `width` must be `auto` or a number of characters from 1 to 255"}},
        {R"j({"a": {"width": -3}})j",
         {"column `a`: `width` must be `auto` or a number of characters from 1 to 255"}},
        {R"j({"a": {"width": "AUTO"}})j",
         {"column `a`: `width` must be `auto` or a number of characters from 1 to 255"}},
        {R"j({"a": {"width": "12"}})j",
         {"column `a`: `width` must be `auto` or a number of characters from 1 to 255"}},
        {R"j({"a": {"total": "count"}})j", {}},
        {R"j({"a": {"total": "Sum"}})j",
         {"column `a`: total `Sum` must be one of `sum`, `average`, `count`, `min`, `max` or a formula "
          "starting with `=`"}},
        {R"j({"a": {"total": "=SUM({a:*})"}})j", {}},
        {R"j({"a": {"total": "=SUM({a})"}})j",
         {"column `a`: total `=SUM({a})` uses `{a}`, a cell on the same row, which a totals row doesn't "
          "have; use `{a:*}` for the whole column"}},
        {R"j({"a": {"formula": "={b}*2"}})j", {}},
        {R"j({"a": {"formula": "=SUM({b:*})"}})j",
         {"column `a`: formula `=SUM({b:*})` uses `{b:*}`, a whole column, which only a `total` can use; a "
          "row formula refers to cells on its own row, like `{b}`"}},
        {R"j({"a": {"formula": "b*2"}})j", {"column `a`: formula `b*2` must start with `=`"}},
        {R"j({"a": {"format": 5, "formula": 1, "total": null}})j",
         {"column `a`: `format` must be a string", "column `a`: `formula` must be a string",
          "column `a`: `total` must be a string"}},
        {R"j({"a": {"format": "0 kg"}})j",
         {"column `a`: format `0 kg` has `K`, which isn't part of an Excel number format; put literal text "
          "in double quotes"}},
        {R"j({"a": {"style": {"bold": 1}, "color": 2}})j",
         {"column `a`: `style`: `bold` must be true or false, got 1",
          "column `a`: unknown key `color`; expected `format`, `formula`, `total`, `width`, `style`"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse_column_options(Json::parse(c.columns)).messages, c.expected) << c.columns;
}

// The result holds either the pieces or a problem text, and std::get picks one by type. It throws
// if the other is held, so an unexpected outcome fails the test.
TEST(ColumnOptions, FormulaPieces) {
    using Pieces = std::vector<FormulaPiece>;
    // The leading `=` stays in the first text piece, and doubled braces become single ones, giving
    // "={x} & ". Spaces around a name are dropped: `{ net :*}` becomes column "net" and `{ b }`
    // becomes cell "b".
    EXPECT_EQ(std::get<Pieces>(validate_formula("={{x}} & { net :*}+{ b }")),
              (Pieces{{PieceKind::text, "={x} & "},
                      {PieceKind::column, "net"},
                      {PieceKind::text, "+"},
                      {PieceKind::cell, "b"}}));
    struct Case {
        std::string_view formula;
        std::string_view problem;
    };
    // A stray `}` is tried both before another character and at the very end, where no next
    // character can make it a doubled brace. `{ }`, `{}` and `{:*}` give the same problem, since
    // no name is left once spaces and the `:*` mark are taken away.
    const Case cases[] = {
        {"", "must start with `=`"},
        {"=a}b", "has a `}` without a matching `{` (write `}}` for a literal brace)"},
        {"=a}", "has a `}` without a matching `{` (write `}}` for a literal brace)"},
        {"={a{b}", "has a `{` inside `{ }`"},
        {"={a", "has an unclosed `{`"},
        {"={ }", "has an empty `{}` reference"},
        {"={}", "has an empty `{}` reference"},
        {"={:*}", "has an empty `{}` reference"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(std::get<std::string>(validate_formula(c.formula)), c.problem) << c.formula;
}

TEST(ColumnOptions, NumberFormats) {
    // Letters outside the format codes pass when quoted or escaped: "\\k0" is a backslash, `k` and
    // `0` once C++ has read it. The entry with "zero" uses all four permitted sections.
    for (std::string_view good :
         {"#,##0.00", "0%", "General", "yyyy-mm-dd", "[h]:mm", "0.00E+00", "[Red]-0.00", "@", "0 \"kg\"",
          "hh:mm AM/PM", "0;-0;\"zero\";@", "\\k0", "_(0_)"}) {
        EXPECT_EQ(validate_number_format(good), std::nullopt) << good;
    }
    struct Case {
        std::string_view format;
        std::string_view problem;
    };
    // The unknown letter in "0 kg" is reported in upper case, as `K`. The euro sign takes three
    // bytes in UTF-8 but must be reported as one whole character.
    const Case cases[] = {
        {"  ", "is empty"},
        {"0;0;0;0;0", "has 5 `;` sections; Excel allows at most four (positive;negative;zero;text)"},
        {"0 kg", "has `K`, which isn't part of an Excel number format; put literal text in double quotes"},
        {"0\\", "ends with `\\`, which needs a character after it"},
        {"[Red0", "has an unclosed `[` bracket"},
        {"[a[b]", "has a `[` inside `[ ]`"},
        {"0]", "has a `]` without a matching `[`"},
        {"0 \"kg", "has an unclosed `\"` quote"},
        {"0\u20ac",
         "has `\u20ac`, which isn't part of an Excel number format; put literal text in double quotes"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(validate_number_format(c.format), std::string(c.problem)) << c.format;
}

// Comparing dumped text makes key order part of the check: columns given as z, b, a come out as a,
// b, z. Unset column keys are left out, so `z` stays `{}`, while a style that is set lists its
// unset keys as null. The width 12 comes out as 12.0.
TEST(ColumnOptions, JsonFormKeepsOnlySetKeysInNameOrder) {
    auto parsed = parse_column_options(Json::parse(
        R"j({"z": {}, "b": {"width": "auto"}, "a": {"width": 12, "format": "0", "style": {"bold": true}}})j"));
    ASSERT_EQ(parsed.messages, Messages{});
    EXPECT_EQ(
        column_options_map_json(parsed.value).dump(),
        R"j({"a":{"format":"0","width":12.0,"style":{"bold":true,"italic":null,"underline":null,"font":null,)j"
        R"j("font_color":null,"fill":null,"align":null,"border":null}},"b":{"width":"auto"},"z":{}})j");
}

}  // namespace
}  // namespace kiv
