/*
 * Looks up a declared table by exact name and turns a column into JSON.
 */
#include "kiv-core/src/project/source.h"

#include <algorithm>

namespace kiv {

const SourceTable* find_source_table(const Source& source, std::string_view name) {
    const auto found = std::find_if(source.tables.begin(), source.tables.end(),
                                    [&](const SourceTable& table) { return table.name == name; });
    // Points into `source.tables`, so it holds only while the source lives and that vector is
    // unchanged.
    return found == source.tables.end() ? nullptr : &*found;
}

nlohmann::ordered_json source_column_json(const SourceColumn& column) {
    nlohmann::ordered_json json = {{"name", column.name}};
    if (column.description) json["description"] = *column.description;
    if (column.data_type) json["data_type"] = *column.data_type;
    return json;
}

}  // namespace kiv
