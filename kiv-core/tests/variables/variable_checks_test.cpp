/*
 * Checks two separate steps: whether a variable's declaration makes sense, and whether a value
 * satisfies it. The small builders at the top make definitions that set only what a row is about.
 * A declaration can yield several messages, in a fixed order, while a value yields at most one.
 * The last test covers where the two steps meet: limits that a declaration should not carry are
 * also not applied to the value.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "kiv-core/src/config/var_schema.h"
#include "kiv-core/src/variables/variable_checks.h"

namespace kiv {
namespace {

using Json = nlohmann::ordered_json;

Definition of_type(VariableType type) {
    Definition d;
    d.type = type;
    return d;
}

// An empty `allowed` is not the same as none set: with an empty list every value is refused, while
// a string definition built by `of_type` has no such restriction.
Definition with_allowed(VariableType type, std::vector<Json> allowed) {
    Definition d = of_type(type);
    d.allowed = std::move(allowed);
    return d;
}

// `std::nullopt` leaves a limit unset. A `max_length` of 0 is a real limit that only the empty
// text meets.
Definition text_with(std::optional<std::string> pattern, std::optional<std::uint32_t> max_length) {
    Definition d = of_type(VariableType::string);
    d.pattern = std::move(pattern);
    d.max_length = max_length;
    return d;
}

TEST(VariableChecks, Declarations) {
    struct Case {
        std::string label;
        Definition definition;
        std::vector<std::string> expected;
    };
    // Breaks two rules at once to fix the order of the messages, with `pattern` reported before
    // `max_length`.
    Definition integer_with_both = of_type(VariableType::integer);
    integer_with_both.pattern = "[0-9]+";
    integer_with_both.max_length = 3;
    Definition date_with_length = of_type(VariableType::date);
    date_with_length.max_length = 10;
    // Both messages are expected here: the pattern is on the wrong type, and it is still compiled,
    // so its missing parenthesis is reported as well.
    Definition enum_with_bad_pattern = with_allowed(VariableType::enum_, {"a"});
    enum_with_bad_pattern.pattern = "a(";
    const std::vector<Case> cases = {
        {"string with both", text_with("a|b", 3), {}},
        {"pattern before max_length",
         integer_with_both,
         {"variable `v`: `pattern` applies only to type string",
          "variable `v`: `max_length` applies only to type string"}},
        {"date too", date_with_length, {"variable `v`: `max_length` applies only to type string"}},
        {"a pattern that doesn't compile, on any type",
         enum_with_bad_pattern,
         {"variable `v`: `pattern` applies only to type string",
          "variable `v`: invalid `pattern`: missing closing parenthesis"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(check_variable_declaration(c.definition, "v"), c.expected) << c.label;
}

// A pattern must match the whole text. With `a|b`, the text `ab` fails, though anchoring only the
// outer ends, as in `^a|b$`, would let it through. Length counts characters rather than bytes:
// `äöü` takes six bytes in UTF-8 and still fits a limit of 3. When `ab` breaks both a limit of 1
// and the pattern `x`, only the length is reported.
TEST(VariableChecks, Values) {
    struct Case {
        std::string label;
        Definition definition;
        Json value;
        // `std::nullopt` means that the value is accepted.
        std::optional<std::string> expected;
    };
    // JSON keeps signed, unsigned and floating numbers apart. Both 3u and -3 count as integers,
    // but 3.0 does not, even though it has no fraction.
    const std::string not_integer = "variable `v` must have type integer";
    // A date must exist and be written in full: 2024-02-30 is no real day, and 2024-02-3 lacks a
    // digit.
    const std::string not_date = "variable `v` must have type date";
    // An enum with no list or an empty one fails with this type message, and so does null, even
    // when the list contains null.
    const std::string not_enum = "variable `v` must have type enum";
    // Used when the type fits but the value is not in the list. Matching is stricter than the JSON
    // library's `==` for numbers, since 1.0 does not match 1, although signed 1 matches unsigned
    // 1. It is looser for objects, whose key order is ignored; array order still counts.
    const std::string not_allowed = "variable `v` is not one of its allowed values";
    const std::vector<Case> cases = {
        {"integer from YAML 3.0", of_type(VariableType::integer), 3.0, not_integer},
        {"integer 3", of_type(VariableType::integer), 3u, std::nullopt},
        {"integer -3", of_type(VariableType::integer), -3, std::nullopt},
        {"number 1.5", of_type(VariableType::number), 1.5, std::nullopt},
        {"string given true", of_type(VariableType::string), true, "variable `v` must have type string"},
        {"boolean", of_type(VariableType::boolean), false, std::nullopt},
        {"date 2024-02-29", of_type(VariableType::date), "2024-02-29", std::nullopt},
        {"date 2024-02-30", of_type(VariableType::date), "2024-02-30", not_date},
        {"date 2024-02-3", of_type(VariableType::date), "2024-02-3", not_date},
        {"date as an integer", of_type(VariableType::date), 20240229, not_date},
        {"array", of_type(VariableType::array), Json::array({1}), std::nullopt},
        {"object given an array", of_type(VariableType::object), Json::array(),
         "variable `v` must have type object"},
        {"enum without allowed", of_type(VariableType::enum_), "a", not_enum},
        {"enum without allowed, null", of_type(VariableType::enum_), nullptr, not_enum},
        {"enum with an empty list", with_allowed(VariableType::enum_, {}), "a", not_enum},
        {"enum a or b, given b", with_allowed(VariableType::enum_, {"a", "b"}), "b", std::nullopt},
        {"enum a or b, given c", with_allowed(VariableType::enum_, {"a", "b"}), "c", not_allowed},
        {"enum with null allowed, given null", with_allowed(VariableType::enum_, {nullptr}), nullptr,
         not_enum},
        {"number 1 or 2, given 1.0", with_allowed(VariableType::number, {1u, 2u}), 1.0, not_allowed},
        {"number 1 or 2, given 1", with_allowed(VariableType::number, {1u, 2u}), 1, std::nullopt},
        {"an empty list refuses all", with_allowed(VariableType::string, {}), "a", not_allowed},
        {"objects whatever their key order",
         with_allowed(VariableType::object, {Json{{"a", 1}, {"b", Json::array({1, 2})}}}),
         Json{{"b", Json::array({1, 2})}, {"a", 1}}, std::nullopt},
        {"arrays in order", with_allowed(VariableType::array, {Json::array({1, 2})}), Json::array({2, 1}),
         not_allowed},
        {"a or b, given a", text_with("a|b", std::nullopt), "a", std::nullopt},
        {"a or b, given ab", text_with("a|b", std::nullopt), "ab",
         "variable `v` does not match its pattern `a|b`"},
        {"a final line feed does not pass", text_with("a", std::nullopt), "a\n",
         "variable `v` does not match its pattern `a`"},
        {"a pattern that doesn't compile matches nothing", text_with("a(", std::nullopt), "a(",
         "variable `v` does not match its pattern `a(`"},
        // Backtracking without end stops at the limits and counts as no match.
        {"a pattern that gives up", text_with("(a|aa)+", std::nullopt), std::string(60, 'a') + "b",
         "variable `v` does not match its pattern `(a|aa)+`"},
        {"three two-byte characters", text_with(std::nullopt, 3), "äöü", std::nullopt},
        {"four letters", text_with(std::nullopt, 3), "abcd",
         "variable `v` is longer than its max_length of 3"},
        {"max_length 0, empty", text_with(std::nullopt, 0), "", std::nullopt},
        {"max_length 0, one letter", text_with(std::nullopt, 0), "a",
         "variable `v` is longer than its max_length of 0"},
        {"length before pattern", text_with("x", 1), "ab", "variable `v` is longer than its max_length of 1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(check_variable_value(c.definition, "v", c.value), c.expected) << c.label;
}

TEST(VariableChecks, PatternAndLengthAreNotAppliedToOtherValues) {
    // 12345 would fail both limits if they were applied, so a result of no message proves that
    // they are skipped.
    Definition integer = of_type(VariableType::integer);
    integer.pattern = "x";
    integer.max_length = 0;
    EXPECT_EQ(check_variable_value(integer, "v", 12345), std::nullopt);
    // A date is a text, so its length and pattern are tested.
    Definition date = of_type(VariableType::date);
    // 2023-01-01 is a valid date, so the type check passes and only the pattern can refuse it.
    date.pattern = "2024-.*";
    EXPECT_EQ(check_variable_value(date, "v", "2023-01-01"),
              "variable `v` does not match its pattern `2024-.*`");
}

}  // namespace
}  // namespace kiv
