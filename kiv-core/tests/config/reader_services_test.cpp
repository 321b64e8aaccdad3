/*
 * Covers the small readers and text helpers that the larger configuration files rely on: column
 * and variable types, field names, settings written as JSON, and name and version pairs. Name
 * lookups are case-sensitive, and a miss returns an error that lists the accepted spellings.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "kiv-core/src/config/describe.h"
#include "kiv-core/src/config/lookup_column_type.h"
#include "kiv-core/src/config/name_version.h"
#include "kiv-core/src/config/variable_declaration.h"
#include "kiv-core/src/config/variable_type.h"
#include "kiv-core/src/project/setting.h"
#include "kiv-core/tests/config_reader_cases.h"

namespace kiv {
namespace {

TEST(ReaderServices, LookupColumnTypesByExactName) {
    EXPECT_EQ(parse_lookup_column_type("date"), LookupColumnType::date);
    // Pins the enum's numeric order to the order of the names in the error text: string is 0,
    // integer 1, number 2.
    EXPECT_EQ(static_cast<int>(*parse_lookup_column_type("number")), 2);
    const auto wrong = parse_lookup_column_type("String");
    ASSERT_FALSE(wrong);
    EXPECT_EQ(
        describe(wrong.error()),
        "fail:unknown variant `String`, expected one of `string`, `integer`, `number`, `boolean`, `date`");
}

// Several spellings lead to one type, and the canonical name is what comes back: `int` gives
// `integer`, `list` gives `array`, `map` gives `object`.
TEST(ReaderServices, VariableTypesFoldTheirAliases) {
    const struct {
        std::string_view yaml;
        std::string_view expected;
    } cases[] = {
        {"type: int", "integer"},
        {"type: integer", "integer"},
        {"type: list", "array"},
        {"type: map", "object"},
        {"type: object", "object"},
        {"type: enum", "enum"},
        {"type: date", "date"},
        {"type: Int",
         "fail:unknown variant `Int`, expected one of `string`, `int`, `integer`, `number`, "
         "`boolean`, `date`, `array`, `list`, `map`, `object`, `enum`"},
        {"\ntype: 5", "fail:expected a name, found a number@2"},
    };
    for (const auto& c : cases) {
        // The parsed root needs a name of its own, since `entry` below is a reference into it.
        const Raw root = testing::parsed(c.yaml);
        const RawEntry& entry = root.entries.at(0);
        const auto type = deserialize_variable_type(entry.value, entry.key.line);
        EXPECT_EQ(type ? std::string(variable_type_text(*type)) : describe(type.error()), c.expected)
            << c.yaml;
    }
}

// The error lists the field names in table order, so adding or moving a field changes this text.
TEST(ReaderServices, VariableFieldsInTableOrder) {
    EXPECT_EQ(variable_field_identifier("max_length"), VariableField::max_length);
    EXPECT_EQ(describe(variable_field_identifier("Type").error()),
              "fail:unknown field `Type`, expected one of `type`, `default`, `allowed`, `description`, "
              "`required`, `pattern`, `max_length`");
}

// The source of a setting, held as one of several types, is flattened to a single string. A
// project file source is worded as a key in `kiv_project.yml`, a default becomes `default`, and
// the flag, environment and folder sources give back their own text. A missing value is written as
// null and not left out.
TEST(ReaderServices, SettingsAsJson) {
    const Setting from_file{"target_path", "out", SettingFromProjectFile{"target_path"}};
    EXPECT_EQ(serialize_setting(from_file).dump(),
              R"({"name":"target_path","value":"out","source":"`target_path` in kiv_project.yml"})");
    const Setting from_default{"keep_runs", std::nullopt, SettingFromDefault{}};
    EXPECT_EQ(serialize_setting(from_default).dump(),
              R"({"name":"keep_runs","value":null,"source":"default"})");
    EXPECT_EQ(describe_setting_source(SettingFromFlag{"--target"}), "--target");
    EXPECT_EQ(describe_setting_source(SettingFromEnvironment{"KIV_TARGET"}), "KIV_TARGET");
    EXPECT_EQ(describe_setting_source(SettingFromProjectFolder{"folder name"}), "folder name");
}

TEST(ReaderServices, NameVersionPairs) {
    // An unquoted version is read as a number, so `1.10` comes out as `1.1`; quotes keep the text
    // as written. A map whose single key is `name` is refused although it holds exactly one pair.
    const testing::ReaderCase cases[] = {
        {"v: {duckdb: '>=1.0'}", R"(duckdb@1=">=1.0")"},
        {"v: {duckdb: 1.10}", "duckdb@1=1.1"},
        {"v: {}", "fail:not a single `name: version` pair"},
        {"v: {a: 1, b: 2}", "fail:not a single `name: version` pair"},
        {"v: {name: duckdb}", "fail:not a single `name: version` pair"},
        {"v: duckdb", "fail:expected a map, found a string@1"},
    };
    // The reader gets the value under `v`, not the root map: for `v: {a: 1, b: 2}` it sees two
    // pairs and fails, though the root has one entry.
    testing::check_cases(cases, testing::first_entry([](const Raw& node, std::uint64_t line) {
                             return parse_name_version_pair(node, line);
                         }));
}

}  // namespace
}  // namespace kiv
