/*
 * Checks a report's variable declarations, asking `TemplateScans` about each one and its default,
 * and fills in declared defaults. Problems go to the diagnostics, not into the return value.
 */
#include "kiv-core/src/load/var_schema_checks.h"

#include "kiv-core/src/load/loader_services.h"
#include "kiv-core/src/project/value_checks.h"
#include "lib/text/white_space.h"

namespace kiv {

// No `var_schema` gives an empty schema without a finding; an unreadable one gives an empty schema
// and a single error. A readable one is returned whole even when declarations fail their checks,
// so the result alone doesn't show whether there were errors.
VarSchema check_var_schema(const ReportDecl& report, const TemplateScans& scans, Diagnostics& diagnostics) {
    if (!report.var_schema) return {};
    if (!report.var_schema->value) {
        push_error(
            diagnostics, DiagnosticCode::invalid_field, report.key_file("var_schema"),
            known_line(report.var_schema->line),
            "`var_schema` must map variable names to declarations with a supported type, default, allowed "
            "values, description, required flag, pattern and max_length");
        return {};
    }
    const VarSchema& schema = *report.var_schema->value;
    auto problem = [&](std::string message) {
        push_error(diagnostics, DiagnosticCode::invalid_field, report.file, std::nullopt, std::move(message));
    };
    for (const auto& [name, definition] : schema) {
        for (std::string& message : scans.check_variable_declaration(definition, name))
            problem(std::move(message));
        if (definition.default_value) {
            if (auto message = scans.check_variable_value(definition, name, *definition.default_value))
                problem(std::move(*message));
        }
        if (text::trim_white_space(name).empty()) problem("variable names must be non-empty");
    }
    return schema;
}

void add_declared_defaults(nlohmann::ordered_json& vars, const VarSchema& schema) {
    for (const auto& [name, definition] : schema) {
        // A variable present with a null value keeps it, since only the key is looked up. A null
        // `vars` becomes an object at the first default added.
        if (definition.default_value && !vars.contains(name)) vars[name] = *definition.default_value;
    }
}

}  // namespace kiv
