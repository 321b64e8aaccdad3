/*
 * Lets several readers of project files handle the same two mistakes alike: each becomes a finding
 * with a line where one is known, and reading goes on.
 */
#include "kiv-core/src/load/field_helpers.h"

#include <fmt/format.h>

#include "kiv-core/src/load/key_line.h"
#include "kiv-core/src/project/value_checks.h"

namespace kiv {

nlohmann::ordered_json map_field(const Given<nlohmann::ordered_json>& value, Diagnostics& diagnostics,
                                 const OptionalFile& file, std::string_view key) {
    // A key that was not given is no error: the caller gets an empty map and no finding.
    if (!value) return nlohmann::ordered_json::object();
    if (value->value && value->value->is_object()) return *value->value;
    push_error(diagnostics, DiagnosticCode::invalid_field, file, known_line(value->line),
               fmt::format("`{}` must be a map", key));
    return nlohmann::ordered_json::object();
}

void report_moved_plugin_key(const YamlDocument& document, std::string_view key, Diagnostics& diagnostics) {
    // The line is searched for in the text, since no node is passed in; if nothing matches, the
    // finding names only the file.
    push_error(diagnostics, DiagnosticCode::moved_plugin_declaration, document.file,
               find_key_line(document.text, key),
               fmt::format("`{}:` no longer declares plugins: list plugin packages under `plugins:` instead "
                           "(e.g. `plugins: [duckdb, object_store]`)",
                           key));
}

}  // namespace kiv
