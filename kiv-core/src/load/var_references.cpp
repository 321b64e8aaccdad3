/*
 * Records an error for each `var()` call that has no default and no value in reach; the overload
 * taking a text finds its calls first and hands them to the other. A name used in two such calls
 * gives two errors.
 */
#include "kiv-core/src/load/var_references.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace kiv {

void check_var_references(Diagnostics& diagnostics, const OptionalFile& file, std::string_view text,
                          std::uint64_t base_line, const nlohmann::ordered_json& vars,
                          const std::set<std::string, std::less<>>& given_names, std::string_view label) {
    check_var_references(diagnostics, file, find_var_references(text), base_line, vars, given_names, label);
}

void check_var_references(Diagnostics& diagnostics, const OptionalFile& file,
                          const std::vector<VarReference>& references, std::uint64_t base_line,
                          const nlohmann::ordered_json& vars,
                          const std::set<std::string, std::less<>>& given_names, std::string_view label) {
    for (const VarReference& reference : references) {
        if (reference.function != VarFunction::var || reference.has_default) continue;
        // Only the key counts, so a variable set to null is taken as given. A `vars` that is no
        // object holds no names.
        if (vars.is_object() && vars.contains(reference.name)) continue;
        if (given_names.contains(reference.name)) continue;
        push_error(
            diagnostics, DiagnosticCode::unresolved_var, file, base_line + reference.line,
            fmt::format("`var('{}')` has no value for {} (checked --var, Set, report, folder and project "
                        "vars) and no default",
                        reference.name, label));
    }
}

}  // namespace kiv
