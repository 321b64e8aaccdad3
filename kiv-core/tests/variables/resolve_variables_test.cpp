/*
 * Checks how declared variables are resolved from two sources, configured values and command-line
 * overrides, and which messages come out. All rows share one schema and differ in the inputs and
 * in whether required variables are enforced. The messages are compared as a whole list, so their
 * order counts too.
 */
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "kiv-core/src/variables/resolve_variables.h"

namespace kiv {
namespace {

using Json = nlohmann::ordered_json;
using Overrides = std::vector<std::pair<std::string, std::string>>;

Definition declared(VariableType type, bool required = false) {
    Definition d;
    d.type = type;
    d.required = required;
    return d;
}

TEST(ResolveVariables, OverridesThenValuesThenRequired) {
    // `n` and `region` are required, so a row that enforces this must supply both or expect a
    // message.
    const VarSchema schema = {
        {"code", declared(VariableType::string)},
        {"d", declared(VariableType::date)},
        {"n", declared(VariableType::integer, true)},
        {"region", declared(VariableType::string, true)},
    };
    struct Case {
        std::string label;
        Json values;
        Overrides overrides;
        bool check_required;
        // Empty means that the inputs are accepted.
        std::vector<std::string> expected;
    };
    // Only the winning text is checked: with `n` given as `x` and then `5`, the `x` causes no
    // message. The quotes in `'123'` make it a string, while a bare 123 is refused for `code`.
    // Names outside the schema, such as `undeclared` and `other`, are ignored.
    const std::vector<Case> cases = {
        {"texts typed by their own form",
         Json::object(),
         {{"n", "3"}, {"d", "2024-02-29"}, {"code", "'123'"}, {"region", "eu"}},
         true,
         {}},
        // The --var text is read alone: 123 is a number, whatever the declaration says.
        {"a number for a string",
         Json{{"code", "ok"}},
         {{"code", "123"}},
         false,
         {"variable `code` must have type string"}},
        {"an override hides the value", Json{{"n", "x"}}, {{"n", "5"}}, false, {}},
        {"the last of a name given twice", Json::object(), {{"n", "x"}, {"n", "5"}}, false, {}},
        {"in name order",
         Json{{"region", 1}, {"code", true}},
         {},
         false,
         {"variable `code` must have type string", "variable `region` must have type string"}},
        {"required only when asked",
         Json{{"region", "eu"}, {"undeclared", 1}},
         {{"other", "x"}},
         true,
         {"required variable `n` is missing; pass --var n=VALUE"}},
        {"not asked", Json::object(), {}, false, {}},
        {"a YAML float for an integer", Json{{"n", 3.0}}, {}, false, {"variable `n` must have type integer"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(resolve_variables(schema, c.values, c.overrides, c.check_required), c.expected) << c.label;
    }
}

}  // namespace
}  // namespace kiv
