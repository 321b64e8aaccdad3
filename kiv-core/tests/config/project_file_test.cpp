/*
 * Checks that the project file reader judges each key separately: a wrong value becomes an error
 * for that key and the others are still read. Only a root that is not a map fails the whole
 * document. The expected texts list keys in the reader's fixed order, which can differ from the
 * order in the YAML.
 */
#include "kiv-core/src/config/project_file.h"

#include "kiv-core/tests/config_reader_cases.h"

namespace kiv {
namespace {

using testing::ReaderCase;

// Scalars are not converted to fit a field: the quoted `'5'` is refused as a row limit and the
// quoted `"true"` as a boolean. `run_timeout` accepts both forms, text such as `2h` and a plain
// number such as 90.
TEST(ConfigProjectFile, ReadsEachKeyOnItsOwn) {
    // Unknown keys are treated differently by place. At the root and in `flags` they are listed
    // under `$unknown`, while the `extra` key of a dispatch entry leaves no trace. `x-anchor` is
    // not listed either, because the YAML parser drops top-level `x-` keys before this reader
    // runs. A null value counts as a missing key, so `reports: ~` gives `{}`. For some keys, such
    // as `target`, the description shows just the position.
    const ReaderCase cases[] = {
        {"", "fail:expected a map, found nothing"},
        {"[a]", "fail:expected a map, found a list@1"},
        {"name: 5\nlocale: de-CH",
         R"({name=error:expected a string, found a number|a number|1@1:7, locale="de-CH"@2:9})"},
        {"name:\ntimezone: UTC", R"({timezone="UTC"@2:11})"},
        {"run_query_max_rows: -1",
         "{run_query_max_rows=error:invalid value: integer `-1`, expected u64|a number|1@1:21}"},
        {"run_query_max_rows: '5'",
         "{run_query_max_rows=error:invalid type: string \"5\", expected u64|a string|1@1:21}"},
        {"run_query_max_rows: 0\nlookup_inline_max_rows: 100",
         "{run_query_max_rows=0@1:21, lookup_inline_max_rows=100@2:25}"},
        {"week_start: Monday",
         "{week_start=error:unknown variant `Monday`, expected `monday` or `sunday`|a string|1@1:13}"},
        {"week_start: monday\nweek_numbering: us", "{week_start=monday@1:13, week_numbering=us@2:17}"},
        {"mask_secrets: \"true\"",
         "{mask_secrets=error:invalid type: string \"true\", expected a boolean|a string|1@1:15}"},
        {"mask_secrets: false", "{mask_secrets=false@1:15}"},
        {"flags: [a]\nname: p", R"({name="p"@2:7, flags=error:expected a map, found a list|a list|1@1:8})"},
        {"flags:\n  keep_runs: 3\n  retries: 2", "{flags={keep_runs=3@2:14, $unknown=[retries@3]}@1:3}"},
        {"flags: {run_timeout: 2h}", R"({flags={run_timeout="2h"@1:22}@1:8})"},
        {"flags: {run_timeout: 90}", "{flags={run_timeout=90@1:22}@1:8}"},
        {"dispatch: [{macro_namespace: util, search_order: [a, 1]}]",
         R"({dispatch=[{macro_namespace="util", search_order=["a", error:expected a string, found a number|a number|1]}]@1:11})"},
        {"dispatch: [util]", "{dispatch=[error:expected a map, found a string|a string|1]@1:11}"},
        {"dispatch: [{macro_namespace: util, extra: 1}]", R"({dispatch=[{macro_namespace="util"}]@1:11})"},
        {"format_options:\n  delimited: 5\n  xlsx: {sheet: a}",
         R"({format_options=[delimited@2=error:expected a map, found a number|a number|2, xlsx@3={"sheet":"a"}]@1:3})"},
        {"meta: {owner: me, n: 1}\nvars: {region: eu}",
         R"({meta={"owner":"me","n":1}@1:7, vars={"region":"eu"}@2:7})"},
        {"target: dev\ndestinations: [x]\nformats:", "{target=@1:9, destinations=@2:15}"},
        {"plugins: [duckdb]\nsources: 7\ndefault_output: {format: csv}",
         "{default_output=given, plugins=given, sources=given}"},
        {"colour: red\n$unknown: 1\nName: x", "{$unknown=[colour@1, $unknown@2, Name@3]}"},
        {"x-anchor: &a 1\nname: p", R"({name="p"@2:7})"},
        {"reports: ~", "{}"},
        {"reports: {sales: {+profile: warehouse}}",
         R"({reports={folders=[sales@1={+profile="warehouse"@1:29}@1:18]}@1:10})"},
    };
    testing::check_cases(cases, project_file_from_node);
}

}  // namespace
}  // namespace kiv
