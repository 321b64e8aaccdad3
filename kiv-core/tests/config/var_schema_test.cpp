/*
 * Feeds short YAML texts to the variable schema reader and compares a one-line description of what
 * comes back, or of the failure and its line, with an expected text. Each text is parsed, then
 * first_entry passes the value under the document's first key, with that key's line, to
 * var_schema_from_node.
 */
#include "kiv-core/src/config/var_schema.h"

#include "kiv-core/tests/config_reader_cases.h"

namespace kiv {
namespace {

TEST(ConfigVarSchema, ReadsDeclarationsStrictly) {
    // Names come out sorted and aliases resolved, so zeta before alpha is described alpha first,
    // with list as array and int as integer. A null max_length counts as absent, but a null
    // required is refused.
    const testing::ReaderCase cases[] = {
        {"v:\n  zeta: {type: int}\n  alpha: {type: list, allowed: [a, 1, true], help: x}",
         R"({alpha={type="array", allowed=["a", 1, true], required=false}, zeta={type="integer", required=false}})"},
        {"v:\n  a: {type: string, default: x, description: d, required: true, pattern: '^a', max_length: 4}",
         R"({a={type="string", default="x", description="d", required=true, pattern="^a", max_length=4}})"},
        {"v: {a: {type: string, max_length: ~}}", R"({a={type="string", required=false}})"},
        {"v:\n  a: {type: Integer}",
         "fail:unknown variant `Integer`, expected one of `string`, `int`, `integer`, `number`, `boolean`, "
         "`date`, `array`, `list`, `map`, `object`, `enum`@2"},
        {"v:\n  a: {type: string, required: ~}", "fail:invalid type: unit value, expected a boolean@2"},
        {"v:\n  a: {type: string, max_length: 4294967296}",
         "fail:invalid value: integer `4294967296`, expected u32@2"},
        {"v:\n  a: {type: string, allowed: a}", "fail:expected a list, found a string@2"},
        {"v:\n  a: {type: }", "fail:expected a name, found nothing@2"},
        {"v:\n  a: {default: 1}", "fail:missing field `type`@2"},
        {"v:\n  a: text", "fail:expected a map, found a string@2"},
        {"v: [a]", "fail:expected a map, found a list@1"},
    };
    testing::check_cases(cases, testing::first_entry(var_schema_from_node));
}

}  // namespace
}  // namespace kiv
