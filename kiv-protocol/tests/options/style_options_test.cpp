/*
 * Checks how a table style is parsed and which JSON form plugins receive. parse_style returns a
 * value and its messages together: top-level cell keys go to `cells`, while `header` and `totals`
 * hold cell styles of their own. The JSON writers then turn that value into text with a fixed key
 * order and null for unset keys. Bad entries produce messages without undoing the good ones beside
 * them.
 */
#include "kiv-protocol/src/options/style_options.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kiv {
namespace {

using Json = nlohmann::ordered_json;
using Messages = std::vector<std::string>;

// The JSON of a cell style with nothing set. Its key order matters because it is compared as text,
// once each for cells, header and totals.
constexpr std::string_view null_cells =
    R"({"bold":null,"italic":null,"underline":null,"font":null,"font_color":null,"fill":null,"align":null,"border":null})";

TEST(StyleOptions, EmptyStyleIsUnsetEverywhere) {
    auto parsed = parse_style(Json::object());
    EXPECT_EQ(parsed.value, TableStyle{});
    EXPECT_EQ(parsed.messages, Messages{});
    std::string cells(null_cells);
    EXPECT_EQ(table_style_json(parsed.value).dump(), R"({"cells":)" + cells + R"(,"header":)" + cells +
                                                         R"(,"totals":)" + cells +
                                                         R"(,"banded_rows":null,"borders":null})");
}

// Covers the alternative spellings that are accepted. A colour may omit `#` and use either letter
// case, `{"center": null}` means the same as "center", and a font may be a list of name and size.
// `bold: false` is a set value and stays apart from null.
TEST(StyleOptions, JsonFormForPlugins) {
    auto parsed =
        parse_style(Json::parse(R"({"fill": "FFF2CC", "bold": false, "font": {"name": "Calibri", "size": 11},
        "align": {"center": null}, "border": "thin", "banded_rows": "#f2f2f2", "borders": "medium",
        "header": {"font": ["Arial", 9.5], "font_color": "#1F4E78"}, "totals": {"font": {"name": "X"}}})"));
    EXPECT_EQ(parsed.messages, Messages{});
    // Colours become one number: FFF2CC is 255 * 65536 + 242 * 256 + 204 = 16773836.
    EXPECT_EQ(
        cell_style_json(parsed.value.cells).dump(),
        R"({"bold":false,"italic":null,"underline":null,"font":{"name":"Calibri","size":11.0},"font_color":null,)"
        R"("fill":16773836,"align":"center","border":"thin"})");
    EXPECT_EQ(table_style_json(parsed.value)["header"]["font"].dump(), R"({"name":"Arial","size":9.5})");
    EXPECT_EQ(table_style_json(parsed.value)["header"]["font_color"], 0x1F4E78);
    // Inside a font an unset size is left out, unlike the cell keys, which are written as null.
    EXPECT_EQ(table_style_json(parsed.value)["totals"]["font"].dump(), R"({"name":"X"})");
    EXPECT_EQ(table_style_json(parsed.value)["banded_rows"].dump(), R"({"fill":15921906})");
    EXPECT_EQ(table_style_json(parsed.value)["borders"], "medium");
    EXPECT_EQ(parse_style(Json::parse(R"({"fill": "#fff2cc"})")).value.cells.fill, 16773836u);
    // Banding has three states: a fill, "off" for an explicit false, and null when it was never
    // given.
    EXPECT_EQ(banded_rows_json(parse_style(Json::parse(R"({"banded_rows": false})")).value.banded_rows),
              "off");
}

TEST(StyleOptions, OneMessagePerBadEntryInKeyOrder) {
    const std::string eight =
        "`bold`, `italic`, `underline`, `font`, `font_color`, `fill`, `align`, `border`";
    struct Case {
        std::string style;
        Messages expected;
    };
    // Problems inside `header` carry a "`header`: " prefix, and the key list offered there has
    // just the eight cell keys; the top level adds four table keys. A colour needs exactly six hex
    // digits, so both "FFF" and "#FFF2CC00" fail. An input null is refused for `italic`, even
    // though null is how an unset key is written out.
    const Case cases[] = {
        {R"([1])", {"`style` must be a map like `{banded_rows: \"#F2F2F2\"}`, got [1]"}},
        {R"({"fill": "FFF"})", {"`fill` must be a colour like `\"#1F4E78\"`, got \"FFF\""}},
        {R"({"font_color": "red"})", {"`font_color` must be a colour like `\"#1F4E78\"`, got \"red\""}},
        {R"({"fill": "#FFF2CC00"})", {"`fill` must be a colour like `\"#1F4E78\"`, got \"#FFF2CC00\""}},
        {R"({"banded_rows": true})",
         {"`banded_rows` must be a colour like `\"#F2F2F2\"`, or false, got true"}},
        {R"({"header": {"bold": "yes"}})", {"`header`: `bold` must be true or false, got \"yes\""}},
        {R"({"header": 5})",
         {"`header`: `style` must be a map like `{bold: true, fill: \"#FFF2CC\"}`, got 5"}},
        {R"({"font": {"size": 0.5}})", {"`font.size` must be from 1 to 409 points"}},
        {R"({"font": {"size": 409}})", {}},
        {R"({"font": {"name": "A", "color": "red"}})",
         {"`font` must be a map like `{name: Calibri, size: 11}`, got {\"name\":\"A\",\"color\":\"red\"}"}},
        {R"({"font": "Arial"})", {"`font` must be a map like `{name: Calibri, size: 11}`, got \"Arial\""}},
        {R"({"align": "Left"})", {"`align` must be one of `left`, `center`, `right`, got \"Left\""}},
        {R"({"borders": "thick"})", {"`borders` must be one of `none`, `thin`, `medium`, got \"thick\""}},
        {R"({"italic": null})", {"`italic` must be true or false, got null"}},
        {R"({"header": {"shade": 1}})", {"`header`: unknown style key `shade`; expected one of " + eight}},
        {R"({"shade": 1})",
         {"unknown style key `shade`; expected one of " + eight +
          ", `header`, `totals`, `banded_rows`, `borders`"}},
        {R"({"bold": 1, "fill": "x"})",
         {"`bold` must be true or false, got 1", "`fill` must be a colour like `\"#1F4E78\"`, got \"x\""}},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_style(Json::parse(c.style)).messages, c.expected) << c.style;
}

// In `header`, the bad fill stays unset while bold is kept. A font whose size is out of range is
// dropped entirely, so the two bad entries give two messages.
TEST(StyleOptions, GoodKeysTakeEffectBesideBadOnes) {
    auto parsed =
        parse_style(Json::parse(R"({"header": {"bold": true, "fill": "nope"}, "font": {"size": 0}})"));
    EXPECT_EQ(parsed.value.header.bold, true);
    EXPECT_FALSE(parsed.value.header.fill);
    EXPECT_FALSE(parsed.value.cells.font);
    EXPECT_EQ(parsed.messages.size(), 2u);
}

}  // namespace
}  // namespace kiv
