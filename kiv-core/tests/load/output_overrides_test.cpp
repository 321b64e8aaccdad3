/*
 * Checks the rules for laying one output configuration over another, on JSON values alone and
 * without loading a project. The first test merges a single override map into a base map; the
 * second applies a whole `output` value, list or map, to an inherited list. Both functions change
 * their first argument in place and return what went wrong, so each table row gives the expected
 * value after the call together with the expected message. The tables also show which part of the
 * inherited value survives a refused override.
 */
#include <gtest/gtest.h>

#include "kiv-core/src/load/output_overrides.h"

namespace kiv::testing {
namespace {

using Json = nlohmann::ordered_json;

TEST(OutputOverrides, OneMapOverAnother) {
    struct Case {
        const char* what;
        const char* base;
        const char* over;
        const char* result;
        const char* message;
    };
    // Key order counts in the results. In the first row `format`, `sheet` and `extension` go and
    // `format` is added again, so it ends up behind `name`. A destination map laid over a one-item
    // list gives a map, not a list: profile A with path x, overridden by path y, becomes {profile
    // A, path y}. With two inherited destinations and no `profile:` the destination is left alone,
    // but the rest of the override still applies, so `when` changes from a to b.
    const Case cases[] = {
        {"a format change drops the options and the extension",
         R"({"format":"xlsx","sheet":"A","name":"n","extension":"x"})", R"({"format":"csv"})",
         R"({"name":"n","format":"csv"})", ""},
        {"the same format keeps them", R"({"format":"xlsx","sheet":"A"})",
         R"({"format":"xlsx","autofit":true})", R"({"format":"xlsx","sheet":"A","autofit":true})", ""},
        {"an option alone keeps the format", R"({"format":"xlsx","sheet":"A"})", R"({"autofit":true})",
         R"({"format":"xlsx","sheet":"A","autofit":true})", ""},
        {"a destination merges over a one-item list", R"({"destination":[{"profile":"A","path":"x"}]})",
         R"({"destination":{"path":"y"}})", R"({"destination":{"profile":"A","path":"y"}})", ""},
        {"a destination naming another profile replaces", R"({"destination":[{"profile":"A"}]})",
         R"({"destination":{"profile":"B"}})", R"({"destination":{"profile":"B"}})", ""},
        {"a destination with a profile replaces a list of two",
         R"({"destination":[{"profile":"A"},{"profile":"B"}]})",
         R"({"destination":{"profile":"A","path":"p"}})", R"({"destination":{"profile":"A","path":"p"}})",
         ""},
        {"a destination without a profile over a list of two changes nothing",
         R"({"destination":[{"profile":"A"},{"profile":"B"}],"when":"a"})",
         R"({"destination":{"path":"p"},"when":"b"})",
         R"({"destination":[{"profile":"A"},{"profile":"B"}],"when":"b"})",
         "this overrides `destination` with no `profile:`, but it inherits 2 destinations, so it's unclear "
         "which one "
         "to change; override the full list instead"},
        {"a destination map merges into a map of the same profile",
         R"({"destination":{"profile":"A","path":"x"}})", R"({"destination":{"profile":"A","attach":"m"}})",
         R"({"destination":{"profile":"A","path":"x","attach":"m"}})", ""},
        {"a destination list always replaces", R"({"destination":{"profile":"A"}})",
         R"({"destination":[{"profile":"A","path":"z"}]})", R"({"destination":[{"profile":"A","path":"z"}]})",
         ""},
    };
    for (const Case& c : cases) {
        Json base = Json::parse(c.base);
        const auto message = apply_output_overrides(base, Json::parse(c.over));
        // The expected text is parsed and dumped too, which evens out spacing. An `ordered_json`
        // keeps its insertion order, so a difference in key order fails the comparison.
        EXPECT_EQ(base.dump(), Json::parse(c.result).dump()) << c.what;
        // No message and an empty one compare equal here, which lets the rows use "" for success.
        EXPECT_EQ(message.value_or(""), c.message) << c.what;
    }
}

TEST(OutputOverrides, OutputValueOverTheInheritedList) {
    struct Case {
        const char* what;
        const char* inherited;
        const char* value;
        const char* result;
        // A list, unlike the single message above, because that is what `read_output_list`
        // returns.
        std::vector<std::string> messages;
    };
    // A list replaces the inherited one: `a` names no format and starts from csv, with nothing of
    // the inherited xlsx or its sheet, while `b` keeps its own json. One bad item refuses the
    // whole list, including the good item before it, and entries are counted from 1. A map changes
    // an inherited output instead. With a single unnamed output, `name: daily` is simply added to
    // it; with two outputs and no matching name, nothing changes and the message lists the
    // existing names if there are any.
    const Case cases[] = {
        {"list items start from the built-in output",
         R"([{"format":"xlsx","sheet":"A"}])",
         R"([{"name":"a"},{"name":"b","format":"json"}])",
         R"([{"format":"csv","name":"a"},{"name":"b","format":"json"}])",
         {}},
        {"a bad item keeps the inherited list",
         R"([{"format":"csv"}])",
         R"([{"name":"a"},"b"])",
         R"([{"format":"csv"}])",
         {"`output` entry 2 must be a map"}},
        {"an empty list",
         R"([{"format":"csv"}])",
         "[]",
         R"([{"format":"csv"}])",
         {"`output` is an empty list; give at least one output, or remove it to use the inherited one"}},
        {"neither list nor map",
         R"([{"format":"csv"}])",
         "3",
         R"([{"format":"csv"}])",
         {"`output` must be a map or a list of maps"}},
        {"a name that matches nothing names the only unnamed output",
         R"([{"format":"csv"}])",
         R"({"name":"daily"})",
         R"([{"format":"csv","name":"daily"}])",
         {}},
        {"a named override over two, one named",
         R"([{"name":"a"},{"format":"csv"}])",
         R"({"name":"x"})",
         R"([{"name":"a"},{"format":"csv"}])",
         {"no inherited output is named `x` (they're `a`); override the full `output:` list to add one"}},
        {"a named override over two unnamed",
         R"([{"format":"csv"},{"format":"json"}])",
         R"({"name":"x"})",
         R"([{"format":"csv"},{"format":"json"}])",
         {"no inherited output is named `x`; override the full `output:` list to add one"}},
        {"an unnamed override over two",
         R"([{"format":"csv"},{"format":"json"}])",
         R"({"when":"x"})",
         R"([{"format":"csv"},{"format":"json"}])",
         {"this overrides `output` with no `name:`, but it inherits 2 outputs, so it's unclear which one to "
          "change; "
          "give the `name:` of the output to change, or override the full list"}},
    };
    for (const Case& c : cases) {
        // The function takes the inherited outputs as a vector, so the parsed array is converted
        // first and wrapped in a `Json` again below for the comparison.
        std::vector<Json> inherited = Json::parse(c.inherited).get<std::vector<Json>>();
        const auto messages = read_output_list(inherited, Json::parse(c.value));
        // Checked in the rows with messages as well, since a refused value must leave the
        // inherited list as it was.
        EXPECT_EQ(Json(inherited).dump(), Json::parse(c.result).dump()) << c.what;
        EXPECT_EQ(messages, c.messages) << c.what;
    }
}

}  // namespace
}  // namespace kiv::testing
