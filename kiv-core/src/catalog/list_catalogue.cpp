/*
 * Builds a connection's catalogue document through a series of read-only queries that share one
 * `Catalogue` of settings and current names. The current catalog and schema are read first, since
 * shorter requests are completed from them. The requested tables and schemas then become one
 * filter for a single listing query, and each row it returns costs one more query for its columns.
 * At the end each requested table must be found among those listed. The first failure ends the
 * whole listing, so a caller gets either a document or an error, never a partial result.
 */
#include "kiv-core/src/catalog/list_catalogue.h"

#include <array>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "kiv-core/src/catalog/catalogue_queries.h"
#include "kiv-core/src/catalog/relation_name.h"
#include "kiv-core/src/catalog/requested_relations.h"
#include "kiv-core/src/catalog/sql_literal.h"
#include "kiv-core/src/project/profile_lookup.h"
#include "kiv-core/src/project/project.h"
#include "kiv-core/src/query/dialect_policy.h"

namespace kiv {

namespace {

// What every step of one listing needs.
struct Catalogue {
    // Held by reference, so whatever this is built from must outlive it; `list_catalogue` keeps it
    // in a local for one call.
    const Project& project;
    std::string_view connection;
    const DialectPolicy& policy;
    const CatalogueQueries& queries;
    const PluginLogSink& log_sink;
    // Both names are empty until `read_current_catalog` has filled them.
    std::string current_catalog;
    std::string current_schema;

    base::Result<Json> rows(std::string_view sql) const {
        return run_catalogue_query(project, connection, sql, log_sink);
    }
};

// The text of a row's cell, or none when the row is shorter or the cell holds something else.
const std::string* text_cell(const Json& row, std::size_t index) {
    // The result points into `row` and must not outlive it, so callers copy the text they keep.
    if (!row.is_array() || index >= row.size() || !row[index].is_string()) return nullptr;
    return &row[index].get_ref<const std::string&>();
}

// Any lookup outcome other than a found entry ends in the same message, that the connection is
// unavailable.
base::Result<std::string> connection_type(const Project& project, std::string_view connection) {
    auto found = find_profile(project.profiles, ProfileRole::connection, connection);
    if (auto* entry = std::get_if<ProfileEntryFound>(&found)) return entry->entry->type;
    return base::fail(fmt::format("connection `{}` is unavailable", connection));
}

base::Result<void> read_current_catalog(Catalogue& catalogue) {
    auto rows = catalogue.rows(catalogue.queries.current_catalog);
    if (!rows) return std::unexpected(std::move(rows.error()));
    // An empty result becomes a null value, which is not an array, so `text_cell` finds nothing in
    // it and the failure names the missing catalog.
    const Json first = rows->empty() ? Json() : (*rows)[0];
    const std::string* catalog = text_cell(first, 0);
    if (catalog == nullptr) return base::fail("the connection returned no current catalog");
    const std::string* schema = text_cell(first, 1);
    if (schema == nullptr) return base::fail("the connection returned no current schema");
    // Both cells are checked before either is stored, so a failure leaves the current names as
    // they were.
    catalogue.current_catalog = *catalog;
    catalogue.current_schema = *schema;
    return {};
}

// PostgreSQL resolves the request itself, with its search path and its quoting rules.
base::Result<void> resolve_in_database(const Catalogue& catalogue, std::string_view query,
                                       RequestedRelation& relation) {
    // The comparison is exact, case included, and comes before the query. With the current
    // database `app`, `sales.orders` passes because its catalog was completed to `app`, while
    // `other.sales.orders` is refused.
    if (relation.catalog != catalogue.current_catalog)
        return base::fail("Postgres does not support cross-database relation context");
    auto rows = catalogue.rows(
        resolve_relation_sql(query, render_string_literal(catalogue.policy, relation.request)));
    if (!rows) return std::unexpected(std::move(rows.error()));
    // `to_regclass` gives null for a name it cannot resolve; no row matches then, so an empty
    // result means that the relation was not found.
    if (rows->empty())
        return base::fail(fmt::format("table `{}` is missing or not visible", relation.request));
    const Json& row = (*rows)[0];
    constexpr std::array<std::string_view, 3> missing = {"catalog missing", "schema missing", "name missing"};
    // The answer replaces the completed parts: `orders`, first given the current schema, takes the
    // schema in which the search path found it.
    std::array<std::string*, 3> parts = {&relation.catalog, &relation.schema, &relation.name};
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::string* cell = text_cell(row, i);
        if (cell == nullptr) return base::fail(std::string(missing[i]));
        *parts[i] = *cell;
    }
    return {};
}

base::Result<RequestedRelation> requested_relation(const Catalogue& catalogue, const std::string& text) {
    auto parts = parse_relation_name(text, catalogue.policy);
    if (!parts) return std::unexpected(std::move(parts.error()));
    // Starts from the current names and overwrites what the text gives. With the current catalog
    // `db` and schema `main`, `orders` becomes db.main.orders and `sales.orders` becomes
    // db.sales.orders; three parts replace everything.
    RequestedRelation relation{text, catalogue.current_catalog, catalogue.current_schema, {}};
    switch (parts->size()) {
        case 3:
            relation.catalog = (*parts)[0];
            relation.schema = (*parts)[1];
            relation.name = (*parts)[2];
            break;
        case 2:
            relation.schema = (*parts)[0];
            relation.name = (*parts)[1];
            break;
        case 1:
            relation.name = (*parts)[0];
            break;
        default:
            return base::fail(fmt::format("`{}` needs one to three name parts", text));
    }
    if (catalogue.queries.resolve_relation) {
        if (auto resolved = resolve_in_database(catalogue, *catalogue.queries.resolve_relation, relation);
            !resolved)
            return std::unexpected(std::move(resolved.error()));
    }
    return relation;
}

// `sales` means that schema in the current catalog, and `db.sales` names both. A schema that
// matches nothing only adds no rows to the listing; unlike a requested table, it is not an error.
base::Result<std::string> schema_term(const Catalogue& catalogue, const std::string& text) {
    auto parts = parse_relation_name(text, catalogue.policy);
    if (!parts) return std::unexpected(std::move(parts.error()));
    if (parts->empty() || parts->size() > 2)
        return base::fail(fmt::format("schema `{}` needs one or two name parts", text));
    const std::string& catalog = parts->size() == 2 ? (*parts)[0] : catalogue.current_catalog;
    return fmt::format("({} and {})", catalogue_condition(catalogue.policy, "table_catalog", catalog),
                       catalogue_condition(catalogue.policy, "table_schema", parts->back()));
}

// The listing's condition: each requested table, then each requested schema; "false" for none.
base::Result<std::string> listing_filter(const Catalogue& catalogue,
                                         const std::vector<RequestedRelation>& tables,
                                         const std::vector<std::string>& schemas) {
    std::vector<std::string> terms;
    for (const RequestedRelation& table : tables) {
        terms.push_back(fmt::format("({} and {} and {})",
                                    catalogue_condition(catalogue.policy, "table_catalog", table.catalog),
                                    catalogue_condition(catalogue.policy, "table_schema", table.schema),
                                    catalogue_condition(catalogue.policy, "table_name", table.name)));
    }
    for (const std::string& schema : schemas) {
        auto term = schema_term(catalogue, schema);
        if (!term) return std::unexpected(std::move(term.error()));
        terms.push_back(std::move(*term));
    }
    // Each term brings its own parentheses, so joining them with `or` keeps their inner `and`
    // together. A row that meets several terms is still returned once, so a table requested both
    // by name and through its schema is not listed twice.
    return terms.empty() ? std::string("false") : fmt::format("{}", fmt::join(terms, " or "));
}

// Expects the cells in the order that `listing_sql` selects them. The columns are asked for with
// the names as the database returned them, not as the request spelled them, because the columns
// queries compare names exactly.
base::Result<CatalogTable> listed_table(const Catalogue& catalogue, const Json& row,
                                        const std::vector<RequestedRelation>& requested) {
    constexpr std::array<std::string_view, 3> missing = {"catalog is missing", "schema is missing",
                                                         "table name is missing"};
    std::array<std::string, 3> names;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string* cell = text_cell(row, i);
        if (cell == nullptr) return base::fail(std::string(missing[i]));
        names[i] = *cell;
    }
    CatalogTable table{names[0],      names[1], names[2], row.size() > 3 ? row[3] : Json(nullptr),
                       Json::array(), {}};
    auto columns =
        catalogue.rows(columns_sql(catalogue.queries, render_string_literal(catalogue.policy, names[0]),
                                   render_string_literal(catalogue.policy, names[1]),
                                   render_string_literal(catalogue.policy, names[2])));
    if (!columns) return std::unexpected(std::move(columns.error()));
    table.columns = build_catalogue_entries(*columns);
    table.requested = matching_requests(catalogue.policy, requested, table);
    return table;
}

}  // namespace

base::Result<Json> run_catalogue_query(const Project& project, std::string_view connection,
                                       std::string_view sql, const PluginLogSink& log_sink) {
    // The row maximum applies to each query by itself, to the listing and to one table's columns
    // alike.
    auto document = run_read_only_query(project, connection, sql, max_query_rows, log_sink);
    if (!document) return std::unexpected(std::move(document.error()));
    // The message spells out the maximum, so it must be kept in step with `max_query_rows`.
    if (document->truncated) return base::fail("catalogue exceeds 100000 rows; narrow the requested schema");
    return std::move(document->rows);
}

base::Result<CatalogDocument> list_catalogue(const Project& project, std::string_view connection,
                                             const Request& request, const PluginLogSink& log_sink) {
    auto type = connection_type(project, connection);
    if (!type) return std::unexpected(std::move(type.error()));
    // The policy says how literals are written and the queries hold the SQL, so a type needs both.
    // A newly supported type also has to be named in the message below.
    const DialectPolicy* policy = find_dialect_policy(*type);
    const CatalogueQueries* queries = find_catalogue_queries(*type);
    if (policy == nullptr || queries == nullptr)
        return base::fail(fmt::format(
            "live catalogue comments are not yet supported for `{}`; supported: duckdb, postgres, databricks",
            *type));

    Catalogue catalogue{project, connection, *policy, *queries, log_sink, {}, {}};
    // Must come before the requests are read, since a one-part name would otherwise be completed
    // with an empty catalog and schema.
    if (auto current = read_current_catalog(catalogue); !current)
        return std::unexpected(std::move(current.error()));
    std::vector<RequestedRelation> requested;
    // Where the type has a resolving query, each requested table costs one query here, before the
    // listing is sent.
    for (const std::string& text : request.tables) {
        auto relation = requested_relation(catalogue, text);
        if (!relation) return std::unexpected(std::move(relation.error()));
        requested.push_back(std::move(*relation));
    }
    auto filter = listing_filter(catalogue, requested, request.schemas);
    if (!filter) return std::unexpected(std::move(filter.error()));
    // With neither tables nor schemas requested the filter is `false`; the query still runs, and
    // the document comes back with its current names and no tables.
    auto listing = catalogue.rows(listing_sql(*queries, *filter));
    if (!listing) return std::unexpected(std::move(listing.error()));

    CatalogDocument document{std::string(connection),   project.target.name,      policy,
                             catalogue.current_catalog, catalogue.current_schema, {}};
    for (const Json& row : *listing) {
        auto table = listed_table(catalogue, row, requested);
        if (!table) return std::unexpected(std::move(table.error()));
        document.tables.push_back(std::move(*table));
    }
    // A filter that matches nothing is no error to the database, so a missing table has to be
    // looked for. For types without a resolving query this is the first point at which it can
    // show. The message gives the completed name, which lets the user see when the current schema
    // was not the one they meant.
    for (const RequestedRelation& relation : requested) {
        if (find_catalog_relation(*policy, document.tables, relation)) continue;
        return base::fail(
            fmt::format("table `{}` resolved to {}.{}.{}, but is missing or not visible on connection `{}`",
                        relation.request, relation.catalog, relation.schema, relation.name, connection));
    }
    return document;
}

}  // namespace kiv
