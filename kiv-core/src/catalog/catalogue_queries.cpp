/*
 * Holds the catalogue SQL of each supported connection type and fills in its placeholders. The
 * relation sources differ by database but yield the same four column names, so one listing
 * statement and one form of filter serve all of them. The resolving and columns texts are format
 * strings read at run time, so the compiler does not check their placeholders, and a literal brace
 * in them would have to be doubled.
 */
#include "kiv-core/src/catalog/catalogue_queries.h"

#include <array>

#include <fmt/format.h>

namespace kiv {

namespace {

// Readers take cells by position, so each columns query must select name, type and comment in that
// order, and its placeholders must stand in the order catalog, schema, name. The PostgreSQL source
// keeps tables, views, materialized views, foreign tables and partitioned tables, which leaves out
// indexes and sequences.
constexpr std::array<CatalogueQueries, 3> catalogue_queries = {{
    {"duckdb", "select current_database(), current_schema()", std::nullopt,
     "(select database_name as table_catalog, schema_name as table_schema, table_name, comment as "
     "description "
     "from duckdb_tables() union all select database_name, schema_name, view_name, comment from "
     "duckdb_views()) t",
     "select column_name, data_type, comment from duckdb_columns() where database_name={} and schema_name={} "
     "and table_name={} order by column_index"},
    {"postgres", "select current_database(), current_schema()",
     "select current_database(), ns.nspname, cl.relname from pg_class cl join pg_namespace ns on "
     "ns.oid=cl.relnamespace where cl.oid=to_regclass({})",
     "(select current_database() as table_catalog, n.nspname as table_schema, c.relname as table_name, "
     "obj_description(c.oid, 'pg_class') as description from pg_class c join pg_namespace n on "
     "n.oid=c.relnamespace where c.relkind in ('r','v','m','f','p')) t",
     "select a.attname, format_type(a.atttypid,a.atttypmod), col_description(c.oid,a.attnum) from "
     "pg_attribute a "
     "join pg_class c on c.oid=a.attrelid join pg_namespace n on n.oid=c.relnamespace where "
     "current_database()={} "
     "and n.nspname={} and c.relname={} and a.attnum>0 and not a.attisdropped order by a.attnum"},
    {"databricks", "select current_catalog(), current_schema()", std::nullopt,
     "(select table_catalog, table_schema, table_name, comment as description from "
     "system.information_schema.tables) t",
     "select column_name, full_data_type, comment from system.information_schema.columns where "
     "table_catalog={} "
     "and table_schema={} and table_name={} order by ordinal_position"},
}};

}  // namespace

const CatalogueQueries* find_catalogue_queries(std::string_view type) {
    for (const CatalogueQueries& queries : catalogue_queries) {
        if (queries.type == type) return &queries;
    }
    return nullptr;
}

// The literal brings its own quotes: `to_regclass({})` with `'public.orders'` becomes
// `to_regclass('public.orders')`.
std::string resolve_relation_sql(std::string_view query, std::string_view relation_literal) {
    return fmt::format(fmt::runtime(query), relation_literal);
}

// The filter is placed as SQL and may use only the derived table's columns. The sort order here is
// also the order of the tables in the document.
std::string listing_sql(const CatalogueQueries& queries, std::string_view filter) {
    return fmt::format(
        "select table_catalog, table_schema, table_name, description from {} where {} order by "
        "table_catalog, "
        "table_schema, table_name",
        queries.relation_source, filter);
}

std::string columns_sql(const CatalogueQueries& queries, std::string_view catalog_literal,
                        std::string_view schema_literal, std::string_view name_literal) {
    return fmt::format(fmt::runtime(queries.columns), catalog_literal, schema_literal, name_literal);
}

}  // namespace kiv
