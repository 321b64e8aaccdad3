#pragma once
// The `kiv/catalog/v1` document: a connection's current catalog and schema, how its names and
// string literals are written, and the relations it lists with their columns and comments.

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kiv {

using Json = nlohmann::ordered_json;

struct DialectPolicy;

struct CatalogTable {
    std::string catalog;
    std::string schema;
    std::string name;
    Json description;              // the comment as received, null without one
    Json columns = Json::array();  // {"name", "type", "description"} per column
    std::vector<std::string> requested;
};

struct CatalogDocument {
    std::string connection;
    std::string target;
    const DialectPolicy* policy = nullptr;  // the connection type's
    std::string current_catalog;
    std::string current_schema;
    std::vector<CatalogTable> tables;
};

// {"identifier_quote", "identifier_case", "literal_style", "hex_literal"}.
Json write_quoting_policy(const DialectPolicy& policy);

// One column entry per row of a columns query: its first three cells as received, null where
// the row is shorter.
Json build_catalogue_entries(const Json& rows);

// The document's members in their fixed order.
Json catalog_document_json(const CatalogDocument& document);

}  // namespace kiv
