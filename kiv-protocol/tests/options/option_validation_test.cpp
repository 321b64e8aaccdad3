/*
 * Checks that option values are validated against declared fields, and pins the resulting
 * messages. Each test builds OptionField declarations, parses the options from JSON and compares
 * the full list returned by validate_options, where an empty list means accepted. Unknown keys are
 * reported before problems with declared fields. The last test covers the number text used for
 * bounds in those messages.
 */
#include "kiv-protocol/src/options/option_validation.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kiv {
namespace {

using Json = nlohmann::ordered_json;
using Messages = std::vector<std::string>;

// Sets just the name and type; tests add `required`, bounds or choices on top.
OptionField field(std::string name, OptionType type) {
    OptionField declared;
    declared.name = std::move(name);
    declared.type = type;
    return declared;
}

Messages check(const std::vector<OptionField>& fields, std::string_view options) {
    return validate_options(PluginKind::format, "xlsx", fields, Json::parse(options));
}

TEST(ValidateOptions, UnknownKeysComeFirstInTheOptionsOrder) {
    EXPECT_EQ(check({}, "{}"), Messages{});
    EXPECT_EQ(check({}, R"({"a": 1, "b": 2})"),
              (Messages{"the `xlsx` format takes no options, but got `a`; check the key's spelling",
                        "the `xlsx` format takes no options, but got `b`; check the key's spelling"}));
    OptionField sheet = field("sheet", OptionType::string);
    sheet.required = true;
    std::vector<OptionField> fields{field("autofit", OptionType::boolean), sheet};
    // The message for `Sheet` comes first although `autofit` stands before it in the options.
    // Names are case-sensitive, so `Sheet` is unknown and also leaves the required `sheet`
    // missing.
    EXPECT_EQ(check(fields, R"({"autofit": 3, "Sheet": "x"})"),
              (Messages{"unknown option `Sheet` for format `xlsx`; expected one of autofit, sheet",
                        "`autofit` must be true or false", "`sheet` is required"}));
    // An explicit null counts as not given: an error for a required field, fine for an optional
    // one.
    EXPECT_EQ(check(fields, R"({"sheet": null})"), Messages{"`sheet` is required"});
    EXPECT_EQ(check({field("opt", OptionType::string)}, R"({"opt": null})"), Messages{});
}

TEST(ValidateOptions, TypesBoundsAndTemplates) {
    OptionField at_least_one = field("n", OptionType::integer);
    at_least_one.min = 1;
    OptionField ranged = field("size", OptionType::number);
    ranged.min = 0.5;
    ranged.max = 409;
    OptionField at_most = field("m", OptionType::number);
    at_most.max = 1e20;
    OptionField strings = OptionField::with_choices(field("s", OptionType::strings), {"a", "b"});
    struct Case {
        OptionField field;
        std::string value;
        Messages expected;
    };
    // Strings with `{{` or `{%` pass for integer and boolean fields, while a plain "big" or "1" is
    // refused for a number. 18446744073709551615 is the largest unsigned 64-bit value, so the
    // integer check must not be limited to the signed range. Two choices read "`a` or `b`", while
    // one or three read "one of"; a choice containing a tab is shown quoted and escaped.
    const Case cases[] = {
        {at_least_one, "5.0", {"`n` must be a whole number of at least 1"}},
        {at_least_one, "0", {"`n` must be a whole number of at least 1"}},
        {at_least_one, "\"{{ var('n') }}\"", {}},
        {field("b", OptionType::boolean), "\"{% if x %}true{% endif %}\"", {}},
        {at_least_one, "18446744073709551615", {}},
        {ranged, "410", {"`size` must be a number from 0.5 to 409"}},
        {ranged, "\"big\"", {"`size` must be a number from 0.5 to 409"}},
        {at_most, "1e21", {"`m` must be a number of at most 9223372036854775807"}},
        {field("x", OptionType::number), "-1", {}},
        {field("x", OptionType::number), "\"1\"", {"`x` must be a number"}},
        {field("c", OptionType::char_), "\"\u00e9\"", {}},
        {field("c", OptionType::char_), "\"ab\"", {"`c` must be a single character"}},
        {field("c", OptionType::char_), "\"\"", {"`c` must be a single character"}},
        {strings, "[]", {}},
        {strings, "[\"z\"]", {}},
        {strings, "[\"a\", 1]", {"`s` must be a string or a list of strings"}},
        {strings, "\"z\"", {"`s` must be `a` or `b`"}},
        {OptionField::with_choices(field("t", OptionType::string), {"x"}),
         "\"y\"",
         {"`t` must be one of `x`"}},
        {OptionField::with_choices(field("t", OptionType::string), {"x", "a\tb", "z"}),
         "\"y\"",
         {"`t` must be one of `x`, \"a\\tb\", `z`"}},
        {field("l", OptionType::list), "{}", {"`l` must be a list"}},
        {field("m", OptionType::map), "[]", {"`m` must be a map"}},
        {field("any", OptionType::any), "[1]", {}},
    };
    for (const Case& c : cases) {
        // The value is stored under the field's own name, so no unknown-key message can mix in.
        Json options = Json::object();
        options[c.field.name] = Json::parse(c.value);
        EXPECT_EQ(validate_options(PluginKind::format, "xlsx", {c.field}, options), c.expected) << c.value;
    }
}

TEST(ValidateOptions, BoundTexts) {
    EXPECT_EQ(bound_text(1), "1");
    EXPECT_EQ(bound_text(0.5), "0.5");
    EXPECT_EQ(bound_text(-3), "-3");
    EXPECT_EQ(bound_text(0.1), "0.1");
    // Small bounds are written out in full, without an exponent.
    EXPECT_EQ(bound_text(1e-7), "0.0000001");
    // Bounds beyond the signed 64-bit range are shown as its maximum, which is why the 1e20 limit
    // above reads 9223372036854775807.
    EXPECT_EQ(bound_text(1e300), "9223372036854775807");
}

}  // namespace
}  // namespace kiv
