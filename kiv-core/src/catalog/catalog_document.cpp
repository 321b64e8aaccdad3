/*
 * Turns a connection's listed relations and its type's quoting rules into JSON. The document
 * writer sets the head members first and then adds one object per table, whose columns are
 * expected to be shaped already, as the entry builder does from query rows. Members appear in the
 * order they are assigned, since the Json type keeps insertion order, so moving an assignment
 * changes the written document. The document's policy pointer must be set before it is written.
 */
#include "kiv-core/src/catalog/catalog_document.h"

#include "kiv-core/src/query/dialect_policy.h"

namespace kiv {

namespace {

Json cell_or_null(const Json& row, std::size_t index) {
    return row.is_array() && index < row.size() ? row[index] : Json(nullptr);
}

Json table_json(const CatalogTable& table) {
    Json out = Json::object();
    out["catalog"] = table.catalog;
    out["schema"] = table.schema;
    out["name"] = table.name;
    out["qualified_name"] = Json::array({table.catalog, table.schema, table.name});
    out["description"] = table.description;
    // Written for a table without a comment too, where the description beside it is null.
    out["description_source"] = "database";
    out["columns"] = table.columns;
    out["requested"] = table.requested;
    return out;
}

}  // namespace

Json write_quoting_policy(const DialectPolicy& policy) {
    Json out = Json::object();
    out["identifier_quote"] = std::string(1, policy.identifier_quote);
    out["identifier_case"] =
        policy.identifier_case == IdentifierCase::lower_unless_quoted ? "lower_unless_quoted" : "insensitive";
    out["literal_style"] = policy.hex_literal ? "hex" : "doubling";
    // This member and the style agree: `hex` comes with the policy's text, `doubling` with null.
    out["hex_literal"] = policy.hex_literal ? Json(std::string(*policy.hex_literal)) : Json(nullptr);
    return out;
}

Json build_catalogue_entries(const Json& rows) {
    Json entries = Json::array();
    for (const Json& row : rows) {
        Json entry = Json::object();
        entry["name"] = cell_or_null(row, 0);
        entry["type"] = cell_or_null(row, 1);
        // A row of two cells, such as `id` and `integer`, gives an entry with a null description.
        entry["description"] = cell_or_null(row, 2);
        entries.push_back(std::move(entry));
    }
    return entries;
}

Json catalog_document_json(const CatalogDocument& document) {
    const DialectPolicy& policy = *document.policy;
    Json out = Json::object();
    out["schema_version"] = "kiv/catalog/v1";
    out["connection"] = document.connection;
    out["target"] = document.target;
    out["source_type"] = std::string(policy.type);
    out["identifier_quote"] = std::string(1, policy.identifier_quote);
    out["dialect"] = write_quoting_policy(policy);
    out["current_catalog"] = document.current_catalog;
    out["current_schema"] = document.current_schema;
    Json tables = Json::array();
    for (const CatalogTable& table : document.tables) tables.push_back(table_json(table));
    out["tables"] = std::move(tables);
    return out;
}

}  // namespace kiv
