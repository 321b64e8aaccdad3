/*
 * Tests the two places where sets are written: a separate document that maps set names to their
 * values, and the items of a report's `sets` list. The second form also accepts a bare name. The
 * key lookup used for list items is checked at the end.
 */
#include "kiv-core/src/config/sets.h"

#include "kiv-core/tests/config_reader_cases.h"

namespace kiv {
namespace {

TEST(ConfigSets, ReadsSetsDocuments) {
    // A set with nothing after its name is kept as `absent`, so `eu:` still declares a set, while
    // `all: {vars: }` is a present but empty one because its null `vars` is dropped.
    const testing::ReaderCase cases[] = {
        {"", "fail:expected a map, found nothing"},
        {"eu:\nus: [a]\nasia: {profile: 5, vars: {r: a}, locale: en}\nall: {vars: }",
         R"([eu@1=absent, us@2=error:expected a map, found a list|a list|2, asia@3={profile=error:expected a string, found a number|a number|3, vars={"r":"a"}, locale="en"}, all@4={}])"},
    };
    testing::check_cases(cases, sets_file_from_node);
}

TEST(ConfigSets, ReadsTheItemsOfAReportsSets) {
    // In the last case the `colour` key of a query leaves no trace in the description, and `{tab:
    // false}` is accepted without a `query`. An unknown key of the set itself is listed under
    // `$unknown`.
    const testing::ReaderCase cases[] = {
        {"- eu", R"("eu"@1:3)"},
        {"- name: eu\n  exclude: [orders]\n  profile: wh",
         R"({name="eu", profile="wh"@3:12, exclude=["orders"]@2:12}@1:3)"},
        {"- [a]", "error:expected a map, found a list|a list|1@1:3"},
        {"- 5", "error:expected a map, found a number|a number|1@1:3"},
        {"- {name: eu, colour: red, $unknown: 1, schedule: {cron: x}, output: ~}",
         "{name=\"eu\", schedule=given, $unknown=[colour@1, $unknown@1]}@1:3"},
        {"- {name: eu, schedule: , output: {format: csv}}", R"({name="eu", output={"format":"csv"}}@1:3)"},
        {"- name: eu\n  queries:\n    - orders\n    - {query: totals, colour: red}\n    - 5\n    - {tab: "
         "false}",
         R"({name="eu", queries=["orders", {query="totals"}, error:expected a map, found a number|a number|5, {tab=false}]@2:5}@1:3)"},
    };
    testing::check_cases(cases, [](const Raw& root) { return set_entry_from_node(root.items.at(0)); });
    // The lookup returns an index: `name` is 0, `schedule` is 8, the literal text `$unknown` is 9,
    // and a name outside the table, such as `colour`, gives 10. Inserting a key shifts the numbers
    // after it.
    EXPECT_EQ(set_key_from_str("name"), 0u);
    EXPECT_EQ(set_key_from_str("schedule"), 8u);
    EXPECT_EQ(set_key_from_str("$unknown"), 9u);
    EXPECT_EQ(set_key_from_str("colour"), 10u);
}

}  // namespace
}  // namespace kiv
