/*
 * Feeds short YAML texts to the lookup reader and compares a one-line description of each result
 * with the expected text. A wrong value is reported in its own place, so one bad key does not hide
 * its neighbours.
 */
#include "kiv-core/src/config/lookup_config.h"

#include "kiv-core/tests/config_reader_cases.h"

namespace kiv {
namespace {

TEST(ConfigLookupConfig, ReadsColumnsLoadSheetAndRows) {
    const testing::ReaderCase cases[] = {
        {"", "fail:expected a map, found nothing"},
        {"columns: {id: integer, name: string}", "{columns=[id@1=integer, name@1=string]}"},
        {"columns:\n  id: Integer\n  name: 5\n  day: date",
         "{columns=[id@2=error:unknown variant `Integer`, expected one of `string`, `integer`, `number`, "
         "`boolean`, "
         "`date`|a string|2, name@3=error:expected a name, found a number|a number|3, day@4=date] "
         "error:unknown variant `Integer`, expected one of `string`, `integer`, `number`, `boolean`, "
         "`date`|a map|1}"},
        {"columns: [id]", "{columns=error:expected a map, found a list|a list|1}"},
        {"load: temp-table",
         "{load=error:unknown variant `temp-table`, expected one of `auto`, `inline`, `temp_table`|a "
         "string|1}"},
        {"load:\nsheet: Rates", R"({sheet="Rates"})"},
        {"load: temp_table\nsheet: 3",
         "{sheet=error:expected a string, found a number|a number|2, load=temp_table}"},
        {"columns: {a: string}\nheader: 1\nrows:\n  - {b: 1, a: 2}\n  - {a: 3}",
         R"({columns=[a@1=string], rows=[{"b":1,"a":2},{"a":3}], $unknown=[header@2]})"},
    };
    testing::check_cases(cases, lookup_config_from_node);
}

}  // namespace
}  // namespace kiv
