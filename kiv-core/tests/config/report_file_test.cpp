#include "kiv-core/src/config/report_file.h"

#include "kiv-core/tests/config_reader_cases.h"

namespace kiv {
namespace {

TEST(ConfigReportFile, ReadsReportKeysAndQueryEntries) {
    const testing::ReaderCase cases[] = {
        {"", "error:expected a map, found nothing|nothing|0"},
        {"\n- orders", "error:expected a map, found a list|a list|2"},
        {"name: ~\nqueries: []", "{queries=[]@2:10}"},
        {"queries: orders\nprofile: wh",
         R"({queries=error:expected a list, found a string|a string|1@1:10, profile="wh"@2:10})"},
        {"queries:\n  - orders\n  - {query: totals, tab: false}\n  - 5\n  - ~",
         R"({queries=["orders"@2:5, {query="totals", tab=false}@3:5, error:expected a map, found a number|a number|4@4:5, error:expected a map, found nothing|nothing|5@5:5]@1:3})"},
        {"tags: [finance, 5]", "{tags=error:expected a string, found a number|a list|1@1:7}"},
        {"queries: [{query: totals, tab: no-tab, colour: red}]",
         R"({queries=[{query="totals", tab=error:invalid type: string "no-tab", expected a boolean|a string|1, $unknown=[colour@1]}@1:11]@1:10})"},
        {"output: {format: xlsx}\nplugins: [x]\nsources: anything\nschedule: daily\n$unknown: 1",
         "{output=given, plugins=given, sources=given, schedule=@4:11, $unknown=[$unknown@5]}"},
        {"output: ~", "{}"},
        {"sets: [eu, {name: us}]\ndefault_set: eu",
         R"({sets=["eu"@1:8, {name="us"}@1:12]@1:7, default_set="eu"@2:14})"},
        {"var_schema:\n  region: {type: string}",
         R"({var_schema={region={type="string", required=false}}@1:3})"},
        {"var_schema:\n  region: {type: text}",
         "{var_schema=error:unknown variant `text`, expected one of `string`, `int`, `integer`, `number`, "
         "`boolean`, "
         "`date`, `array`, `list`, `map`, `object`, `enum`|a map|1@1:3}"},
    };
    testing::check_cases(cases, report_from_node);
}

}  // namespace
}  // namespace kiv
