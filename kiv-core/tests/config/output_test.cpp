/*
 * Tests the output reader on nodes from two origins: YAML text, where nodes know their lines, and
 * JSON values turned back into nodes, where each line is 0. Both kinds go through
 * output_from_node, which takes the line for a failure at the root as a separate argument. The
 * last test covers the lookup from key text to enum value.
 */
#include "kiv-core/src/config/output.h"

#include "kiv-core/tests/config_reader_cases.h"

namespace kiv {
namespace {

// Adapts the two-argument reader to the single-node form used for the case table; the root's own
// line is what shows up as `@1` when the root is a list.
NodeResult<OutputEntry> read_output(const Raw& root) { return output_from_node(root, root.line); }

// The loader rebuilds output maps from JSON values: such nodes carry no lines.
Raw from_json(const nlohmann::ordered_json& value) {
    // Works recursively: a map or list is rebuilt child by child, and ordered_json hands over its
    // keys in written order. A value that matches no branch, such as null, comes back as a
    // default-constructed node.
    Raw node;
    if (value.is_object()) {
        node.kind = RawKind::map;
        for (const auto& [key, item] : value.items()) node.entries.push_back({{key, 0}, from_json(item)});
    } else if (value.is_array()) {
        node.kind = RawKind::list;
        for (const auto& item : value) node.items.push_back(from_json(item));
    } else if (value.is_string()) {
        node.kind = RawKind::string;
        node.text = value.get<std::string>();
    } else if (value.is_number_unsigned()) {
        // nlohmann stores a non-negative integer literal as unsigned when parsing, so the `5` in
        // the test below takes this branch.
        node.kind = RawKind::unsigned_integer;
        node.unsigned_integer = value.get<std::uint64_t>();
    } else if (value.is_boolean()) {
        node.kind = RawKind::boolean;
        node.boolean = value.get<bool>();
    }
    return node;
}

TEST(ConfigOutput, ReadsMapsRebuiltFromJsonWithoutLines) {
    const auto json = nlohmann::ordered_json::parse(
        R"({"format": 5, "destination": [{"profile": "a", "channel": "x"}, "b"], "title": "T"})");
    // With no lines to give, positions read 0, as in `channel@0`. The wrong item `b` becomes an
    // error inside the destination list, and the valid map before it is still read.
    EXPECT_EQ(
        describe(output_from_node(from_json(json), 0)),
        R"({format=error:expected a string, found a number|a number|0, destination=[{profile="a", $unknown=[channel@0="x"]}, error:expected a map, found a string|a string|0], $unknown=[title@0="T"]})");
    EXPECT_EQ(describe(output_from_node(from_json(nlohmann::ordered_json::array()), 0)),
              "fail:expected a map, found a list");
}

TEST(ConfigOutput, ReadsOutputMaps) {
    // Lists differ in how they treat a bad item. `queries: [a, 5]` turns the whole list into one
    // error, while `destination` and `bindings` keep their good items and put an error in the
    // place of the bad one. A null `extension` is kept as `absent`, which is not the same as
    // leaving the key out.
    const testing::ReaderCase cases[] = {
        {"name: daily", R"({name="daily"})"},
        {"- a", "fail:expected a map, found a list@1"},
        {"format: 5\nqueries: daily",
         "{format=error:expected a string, found a number|a number|1, queries=error:expected a list, found a "
         "string|a string|2}"},
        {"queries: [a, 5]", "{queries=error:expected a string, found a number|a list|1}"},
        {"when: false\nextension: ~", "{when=false, extension=absent}"},
        {"when: 3", "{when=error:invalid type: integer `3`, expected a boolean|a number|1}"},
        {"destination: {profile: archive, channel: '#reports', path: 5}",
         R"({destination={profile="archive", path=error:expected a string, found a number|a number|1, $unknown=[channel@1="#reports"]}})"},
        {"destination:\n  - {profile: a, attach: [x, y]}\n  - b",
         R"({destination=[{profile="a", attach=["x", "y"]}, error:expected a map, found a string|a string|3]})"},
        {"destination: archive", "{destination=error:expected a list, found a string|a string|1}"},
        {"template: x", "{template=error:expected a map, found a string|a string|1}"},
        {"template:\n  file: t.xlsx\n  binding: []\n  bindings: [{sheet: S, result_index: -1, color: red}, "
         "x]",
         R"({template={file="t.xlsx", bindings=[{sheet="S", result_index=error:invalid value: integer `-1`, expected u64|a number|4, $unknown=[color@4]}, error:expected a map, found a string|a string|4], $unknown=[binding@3]}})"},
        {"format: csv\ndelimiter: ';'\n$unknown: 1",
         R"({format="csv", $unknown=[delimiter@2=";", $unknown@3=1]})"},
    };
    testing::check_cases(cases, read_output);
}

// Matching is case-sensitive. The text `$unknown` has an enum value of its own, yet a file that
// spells out that key still gets it listed among the unknown keys, as the last case above shows.
TEST(ConfigOutput, MatchesKeysToFieldsExactly) {
    EXPECT_EQ(output_key_from_str("extension"), OutputKey::extension);
    EXPECT_EQ(output_key_from_str("$unknown"), OutputKey::unknown);
    EXPECT_EQ(output_key_from_str("Format"), std::nullopt);
    EXPECT_EQ(binding_key_from_str("result_index"), BindingKey::result_index);
    EXPECT_EQ(binding_key_from_str("$unknown"), BindingKey::unknown);
    EXPECT_EQ(binding_key_from_str("color"), std::nullopt);
}

}  // namespace
}  // namespace kiv
