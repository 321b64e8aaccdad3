#pragma once
// The fixed SQL that the catalogue reader sends to each supported connection type. Every value
// placed into it is a string literal of `render_string_literal`.

#include <optional>
#include <string>
#include <string_view>

namespace kiv {

struct CatalogueQueries {
    std::string_view type;
    std::string_view current_catalog;  // one row: the current catalog and schema
    // One row: the catalog, schema and name that a literal naming a table resolves to.
    std::optional<std::string_view> resolve_relation;
    // A derived table of table_catalog, table_schema, table_name and description.
    std::string_view relation_source;
    // Each column's name, type and comment, in order, for a catalog, schema and name literal.
    std::string_view columns;
};

// The queries of `duckdb`, `postgres` and `databricks`; none for any other type.
const CatalogueQueries* find_catalogue_queries(std::string_view type);

std::string resolve_relation_sql(std::string_view query, std::string_view relation_literal);
std::string listing_sql(const CatalogueQueries& queries, std::string_view filter);
std::string columns_sql(const CatalogueQueries& queries, std::string_view catalog_literal,
                        std::string_view schema_literal, std::string_view name_literal);

}  // namespace kiv
