/*
 * Walks the declarations and checks the first value found for each: an override text, then an
 * entry of `values`. The first source ends the search, so a bad override is reported even where
 * `values` holds a good entry. The values themselves are not handed back, only the messages about
 * them.
 */
#include "kiv-core/src/variables/resolve_variables.h"

#include <algorithm>
#include <ranges>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "kiv-core/src/variables/var_value.h"
#include "kiv-core/src/variables/variable_checks.h"

namespace kiv {

std::vector<std::string> resolve_variables(const VarSchema& declarations,
                                           const nlohmann::ordered_json& values,
                                           const std::vector<std::pair<std::string, std::string>>& overrides,
                                           bool check_required) {
    std::vector<std::string> messages;
    const auto check = [&](const Definition& definition, const std::string& name,
                           const nlohmann::ordered_json& value) {
        if (auto message = check_variable_value(definition, name, value))
            messages.push_back(std::move(*message));
    };
    for (const auto& [name, definition] : declarations) {
        // A name given twice on the command line takes its last value, as `var()` does.
        const auto given = std::ranges::find(overrides | std::views::reverse, name,
                                             &std::pair<std::string, std::string>::first);
        if (given != std::ranges::end(overrides | std::views::reverse)) {
            // The text gets its type without regard to the declaration: `12` for a variable of
            // type string becomes an integer and yields a type message.
            check(definition, name, parse_var_value(given->second));
            continue;
        }
        if (values.is_object()) {
            if (auto found = values.find(name); found != values.end()) {
                // A null entry counts as given: it fails the type check instead of being reported
                // as missing.
                check(definition, name, *found);
                continue;
            }
        }
        if (check_required && definition.required) {
            messages.push_back(
                fmt::format("required variable `{}` is missing; pass --var {}=VALUE", name, name));
        }
    }
    return messages;
}

}  // namespace kiv
