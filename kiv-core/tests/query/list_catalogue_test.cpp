// The catalogue reader through the scripted source plugin: the exact SQL each connection type
// receives, the document built from the replies, and every refusal.

#include <gtest/gtest.h>

#include "kiv-core/src/catalog/list_catalogue.h"
#include "kiv-core/tests/query/query_project.h"

namespace kiv::testing {
namespace {

using Statements = std::vector<std::string>;

// The names are mere labels. Replies to quite different statements use the same four, and the
// document still comes out right, so the reader must take cells by position.
Json text_columns(std::initializer_list<const char*> names) {
    Json columns = Json::array();
    for (const char* name : names) columns.push_back({{"name", name}, {"type", "utf8"}});
    return columns;
}
// Rows written as JSON text (an initializer list of two texts would make an object), all cells
// in text columns.
Json rows_reply(std::string_view rows, Json columns = text_columns({"a", "b", "c", "d"})) {
    // The row text must be valid JSON, as parse throws otherwise.
    return {{"columns", std::move(columns)}, {"rows", Json::parse(rows)}};
}

// The connection `warehouse` of `type`, served by the scripted plugin with these replies.
void serve(QueryProject& project, const std::string& type, Json replies,
           Json capabilities = Json::array({"read_only"})) {
    // The connection name must stay the one that catalogue() below asks for.
    project.add_connection("warehouse", type);
    // The replies form an object keyed by the exact SQL text, so their order here does not matter.
    // A statement that differs in one character finds no reply and gets an error, which is how a
    // change in the generated SQL shows up in these tests.
    project.add_scripted_plugin(type,
                                {{"capabilities", std::move(capabilities)}, {"replies", std::move(replies)}});
}

// An error is passed on unchanged, so the tests can compare its message; a document is turned into
// the JSON that users of the catalogue get.
base::Result<Json> catalogue(const QueryProject& project, const Request& request) {
    auto document = list_catalogue(project.project(), "warehouse", request, nullptr);
    if (!document) return std::unexpected(std::move(document.error()));
    return catalog_document_json(*document);
}

// The catalogue SQL as each type's database receives it, written out rather than built by the
// reader's own functions, so that a change in them shows.
const std::string current_database = "select current_database(), current_schema()";
const std::string current_catalog = "select current_catalog(), current_schema()";
// DuckDB lists tables and views in two functions, so both are joined with union all. The column
// names come from the first select, which is why the second needs no aliases.
const std::string duckdb_relations =
    "(select database_name as table_catalog, schema_name as table_schema, table_name, comment as description "
    "from duckdb_tables() union all select database_name, schema_name, view_name, comment from "
    "duckdb_views()) t";
// pg_class describes just the connected database, so the catalog column is current_database() for
// every row. The relkind list takes tables, views, materialized views, foreign tables and
// partitioned tables, and thereby leaves out indexes and sequences.
const std::string postgres_relations =
    "(select current_database() as table_catalog, n.nspname as table_schema, c.relname as table_name, "
    "obj_description(c.oid, 'pg_class') as description from pg_class c join pg_namespace n on "
    "n.oid=c.relnamespace where c.relkind in ('r','v','m','f','p')) t";
const std::string databricks_relations =
    "(select table_catalog, table_schema, table_name, comment as description from "
    "system.information_schema.tables) t";

// The filter is put in without parentheses, which holds even for terms joined by or, because
// nothing else stands in the where clause. The sort order fixes the order in which the columns are
// asked for afterwards.
std::string listing(const std::string& relations, const std::string& filter) {
    return "select table_catalog, table_schema, table_name, description from " + relations + " where " +
           filter + " order by table_catalog, table_schema, table_name";
}
// The argument is already hex, two digits per byte: 73686f70 is shop. Writing it by hand keeps the
// reader's own encoder out of the expected text.
std::string pg_text(const std::string& hex) { return "convert_from(decode('" + hex + "', 'hex'), 'UTF8')"; }
// to_regclass gives null for an unknown name instead of raising an error, so a missing table shows
// as an empty reply. Its argument is the request as written, and the database does the folding and
// the search for the schema.
std::string pg_resolve(const std::string& hex) {
    return "select current_database(), ns.nspname, cl.relname from pg_class cl join pg_namespace ns on "
           "ns.oid=cl.relnamespace where cl.oid=to_regclass(" +
           pg_text(hex) + ")";
}
// The catalog is fixed to shop, the name that the scripted replies give as the current database.
// Positive attnum values leave out system columns, and attisdropped leaves out columns that were
// removed.
std::string pg_columns(const std::string& schema_hex, const std::string& name_hex) {
    return "select a.attname, format_type(a.atttypid,a.atttypmod), col_description(c.oid,a.attnum) from "
           "pg_attribute a join pg_class c on c.oid=a.attrelid join pg_namespace n on n.oid=c.relnamespace "
           "where "
           "current_database()=" +
           pg_text("73686f70") + " and n.nspname=" + pg_text(schema_hex) +
           " and c.relname=" + pg_text(name_hex) + " and a.attnum>0 and not a.attisdropped order by a.attnum";
}
// The arguments go into the literals unchanged, so an apostrophe must already be doubled by the
// caller, as in O''Brien. The database is fixed to memory, the catalog used in the DuckDB replies.
std::string duckdb_columns(const std::string& schema, const std::string& name) {
    return "select column_name, data_type, comment from duckdb_columns() where database_name='memory' and "
           "schema_name='" +
           schema + "' and table_name='" + name + "' order by column_index";
}

// Covers the full Postgres path: current database, one resolving query for the requested table,
// one listing for everything, and then a column query per listed relation, in listing order.
TEST(ListCatalogue, PostgresResolvesEachTableInTheDatabase) {
    // Sales.Orders, shop, sales, orders, finance and ledger in hex.
    const std::string resolve = pg_resolve("53616c65732e4f7264657273");
    // The table term uses the names the resolving query returned, sales and orders, not the
    // request's Sales.Orders. The schema finance is added as a second term joined with or.
    const std::string pg_listing = listing(
        postgres_relations,
        "(table_catalog=" + pg_text("73686f70") + " and table_schema=" + pg_text("73616c6573") +
            " and table_name=" + pg_text("6f7264657273") + ") or (table_catalog=" + pg_text("73686f70") +
            " and table_schema=" + pg_text("66696e616e6365") + ")");
    const std::string ledger_columns = pg_columns("66696e616e6365", "6c6564676572");
    const std::string orders_columns = pg_columns("73616c6573", "6f7264657273");
    QueryProject project;
    // The empty reply for the ledger's columns checks that a relation without columns is still
    // listed, with an empty array.
    serve(project, "postgres",
          {{current_database, rows_reply(R"x([["shop", "public"]])x")},
           {resolve, rows_reply(R"x([["shop", "sales", "orders"]])x")},
           {pg_listing,
            rows_reply(
                R"x([["shop", "finance", "ledger", null], ["shop", "sales", "orders", "All orders"]])x")},
           {ledger_columns, rows_reply("[]")},
           {orders_columns,
            rows_reply(R"x([["id", "integer", "the key"], ["note", "character varying(20)", null]])x")}});

    auto document = catalogue(project, Request{{"Sales.Orders"}, {"finance"}});
    ASSERT_TRUE(document) << document.error().message;
    // Comparing the whole list checks the order as well, and that no statement is sent twice.
    EXPECT_EQ(project.statements("postgres"),
              (Statements{current_database, resolve, pg_listing, ledger_columns, orders_columns}));
    // The row limit is one more than the 100000 rows a catalogue may have. A reply with the extra
    // row shows that the limit was passed, while one with exactly 100000 is still accepted as
    // complete.
    for (const Json& request : project.requests("postgres")) {
        if (request["request"] == "open") {
            EXPECT_TRUE(request["sandbox"]) << request.dump();
        } else if (request["request"] == "execute") {
            EXPECT_EQ(request["row_limit"], 100001);
        }
    }
    // The text is compared as dumped, so key order matters. The quote character is given twice, at
    // the top level and inside dialect. ledger came in through its schema and has an empty
    // requested list, while orders carries the request in its original spelling, Sales.Orders.
    EXPECT_EQ(
        document->dump(),
        R"x({"schema_version":"kiv/catalog/v1","connection":"warehouse","target":"dev","source_type":"postgres",)x"
        R"x("identifier_quote":"\"","dialect":{"identifier_quote":"\"","identifier_case":"lower_unless_quoted",)x"
        R"x("literal_style":"hex","hex_literal":"convert_from(decode('{hex}', 'hex'), 'UTF8')"},)x"
        R"x("current_catalog":"shop","current_schema":"public","tables":[)x"
        R"x({"catalog":"shop","schema":"finance","name":"ledger","qualified_name":["shop","finance","ledger"],)x"
        R"x("description":null,"description_source":"database","columns":[],"requested":[]},)x"
        R"x({"catalog":"shop","schema":"sales","name":"orders","qualified_name":["shop","sales","orders"],)x"
        R"x("description":"All orders","description_source":"database","columns":[)x"
        R"x({"name":"id","type":"integer","description":"the key"},)x"
        R"x({"name":"note","type":"character varying(20)","description":null}],"requested":["Sales.Orders"]}]})x");
}

TEST(ListCatalogue, DuckDbMatchesRequestsIgnoringCaseAndListsWholeSchemas) {
    // There is no resolving query for DuckDB. The missing parts are filled in from the current
    // catalog and schema, so orders becomes memory, main, orders. The requested case stays in the
    // literal, and lower on both sides evens it out. Both requests mean the same table, yet each
    // has its own term.
    const std::string duck_listing =
        listing(duckdb_relations,
                "(lower(table_catalog)=lower('memory') and lower(table_schema)=lower('MAIN') and "
                "lower(table_name)=lower('Orders')) or (lower(table_catalog)=lower('memory') and "
                "lower(table_schema)=lower('main') and lower(table_name)=lower('orders')) or "
                "(lower(table_catalog)=lower('memory') and lower(table_schema)=lower('O''Brien'))");
    QueryProject project;
    // The column queries take the spelling from the listing reply and compare it exactly, without
    // lower: the request said MAIN and Orders, the query says main and orders. The row for log has
    // no third cell, which has to come out as a null description.
    serve(project, "duckdb",
          {{current_database, rows_reply(R"x([["memory", "main"]])x")},
           {duck_listing,
            rows_reply(R"x([["memory", "O'Brien", "log", null], ["memory", "main", "orders", null]])x")},
           {duckdb_columns("O''Brien", "log"), rows_reply(R"x([["at", "TIMESTAMP"]])x")},
           {duckdb_columns("main", "orders"), rows_reply(R"x([["id", "INTEGER", "key"]])x")}});

    auto document = catalogue(project, Request{{"MAIN.Orders", "orders"}, {"\"O'Brien\""}});
    ASSERT_TRUE(document) << document.error().message;
    ASSERT_EQ((*document)["tables"].size(), 2u);
    EXPECT_EQ((*document)["tables"][0]["requested"], Json::array());
    EXPECT_EQ((*document)["tables"][0]["columns"],
              Json::parse(R"([{"name":"at","type":"TIMESTAMP","description":null}])"));
    // Two requests that match one relation give one entry, which keeps both texts in the order of
    // the request.
    EXPECT_EQ((*document)["tables"][1]["requested"], Json::parse(R"(["MAIN.Orders","orders"])"));
    EXPECT_EQ((*document)["dialect"]["literal_style"], "doubling");
}

TEST(ListCatalogue, DatabricksRunsOnSqlValidationWithoutTheCapability) {
    // The quoted Main keeps its capital, so its hex starts with 4d, and lower is applied to the
    // decoded text rather than to the hex.
    const std::string databricks_listing =
        listing(databricks_relations,
                "(lower(table_catalog)=lower(decode(unhex('4d61696e'), 'UTF-8')) and "
                "lower(table_schema)=lower(decode(unhex('73616c6573'), 'UTF-8')) and "
                "lower(table_name)=lower(decode(unhex('6f7264657273'), 'UTF-8')))");
    // Here the catalog is 6d61696e, main in lower case, as the listing returned it. With the
    // stored spelling known, the columns can be matched exactly.
    const std::string columns =
        "select column_name, full_data_type, comment from system.information_schema.columns where "
        "table_catalog=decode(unhex('6d61696e'), 'UTF-8') and table_schema=decode(unhex('73616c6573'), "
        "'UTF-8') "
        "and table_name=decode(unhex('6f7264657273'), 'UTF-8') order by ordinal_position";
    QueryProject project;
    // The empty array replaces the default capability, so this plugin does not offer read_only
    // sessions.
    serve(project, "databricks",
          {{current_catalog, rows_reply(R"x([["main", "default"]])x")},
           {databricks_listing, rows_reply(R"x([["main", "sales", "orders", "Orders"]])x")},
           {columns, rows_reply(R"x([["id", "bigint", null]])x")}},
          Json::array());
    auto document = catalogue(project, Request{{"`Main`.sales.orders"}, {}});
    ASSERT_TRUE(document) << document.error().message;
    // As with DuckDB, there is no resolving query between the current catalog and the listing.
    EXPECT_EQ(project.statements("databricks"), (Statements{current_catalog, databricks_listing, columns}));
    EXPECT_EQ((*document)["identifier_quote"], "`");
    // The request is kept with its backticks and its capital, although the relation found is main.
    EXPECT_EQ((*document)["tables"][0]["requested"], Json::parse(R"(["`Main`.sales.orders"])"));
    // A plugin that does not offer read-only sessions must not be asked for one, so the open
    // request carries false and the catalogue is still read.
    for (const Json& request : project.requests("databricks")) {
        if (request["request"] == "open") {
            EXPECT_FALSE(request["read_only"]) << request.dump();
        }
    }
}

TEST(ListCatalogue, AnEmptyRequestListsNothing) {
    // With nothing requested the filter becomes false, so the where clause stays valid SQL and
    // matches no rows.
    const std::string nothing = listing(duckdb_relations, "false");
    QueryProject project;
    serve(project, "duckdb",
          {{current_database, rows_reply(R"x([["memory", "main"]])x")}, {nothing, rows_reply("[]")}});
    auto document = catalogue(project, Request{});
    ASSERT_TRUE(document) << document.error().message;
    EXPECT_EQ((*document)["tables"], Json::array());
    // The listing is still sent, but no column query follows, since there are no relations to ask
    // about.
    EXPECT_EQ(project.statements("duckdb"), (Statements{current_database, nothing}));
}

TEST(ListCatalogue, RefusesWithTheFirstFault) {
    struct Case {
        std::string type;
        Request request;
        Json replies;  // by statement, the rest answered with an error
        std::string message;
    };
    // A good answer to the first query, for the cases whose fault lies in the request itself.
    const Json current = rows_reply(R"x([["shop", "public"]])x");
    // The cases go deeper one by one. sqlite is refused before any statement, as it has no replies
    // and the message is not about a missing one. Then the current catalog and schema must be
    // there and must be text: the integer 1 counts as no catalog. Next come the number of name
    // parts and the parser's refusals. The last case passes the database check, because "shop" is
    // the current one, and stops at the resolving query, whose text the error shows.
    const Case cases[] = {
        {"sqlite",
         {},
         {},
         "live catalogue comments are not yet supported for `sqlite`; supported: duckdb, postgres, "
         "databricks"},
        {"postgres",
         {},
         {{current_database, rows_reply("[]")}},
         "the connection returned no current catalog"},
        {"postgres",
         {},
         {{current_database, rows_reply(R"x([["shop", null]])x")}},
         "the connection returned no current schema"},
        {"postgres",
         {},
         {{current_database,
           rows_reply(R"x([[1, "x"]])x",
                      Json::parse(R"([{"name":"a","type":"int64"},{"name":"b","type":"utf8"}])"))}},
         "the connection returned no current catalog"},
        {"postgres",
         {{"a.b.c.d"}, {}},
         {{current_database, current}},
         "`a.b.c.d` needs one to three name parts"},
        {"postgres",
         {{}, {"a.b.c"}},
         {{current_database, current}},
         "schema `a.b.c` needs one or two name parts"},
        {"postgres",
         {{"t where x"}, {}},
         {{current_database, current}},
         "`t where x` must contain only a relation name"},
        {"postgres",
         {{"other.s.t"}, {}},
         {{current_database, current}},
         "Postgres does not support cross-database relation context"},
        {"postgres",
         {{"\"shop\".s.t"}, {}},
         {{current_database, current}},
         // "shop".s.t in hex: the text as written goes to the database.
         "no scripted reply for: " + pg_resolve("2273686f70222e732e74")},
    };
    // Every case gets its own project, because the connection and the scripted plugin are added
    // anew under the same names.
    for (const Case& c : cases) {
        QueryProject project;
        serve(project, c.type, c.replies);
        auto document = catalogue(project, c.request);
        ASSERT_FALSE(document) << c.message;
        EXPECT_EQ(document.error().message, c.message);
    }
    // This project has no connections at all, so the lookup by name is the first thing to fail.
    QueryProject project;
    auto unknown = list_catalogue(project.project(), "nowhere", Request{}, nullptr);
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().message, "connection `nowhere` is unavailable");
}

TEST(ListCatalogue, RefusesWhatTheDatabaseAnswersBadly) {
    const std::string& current = current_database;
    // 67686f7374 is ghost in hex, the single table that the loop below requests.
    const std::string resolve = pg_resolve("67686f7374");
    // The bare name ghost is completed with memory and main from the scripted answer to the first
    // query.
    const std::string duck_listing =
        listing(duckdb_relations,
                "(lower(table_catalog)=lower('memory') and lower(table_schema)=lower('main') and "
                "lower(table_name)=lower('ghost'))");
    struct Case {
        std::string type;
        Json replies;
        std::string message;
    };
    // Postgres notices a missing table when resolving it, DuckDB only when the listing lacks it,
    // so that message also names the place where it was looked for. A null in a name cell is
    // refused rather than listed. The last case repeats one row 100001 times, one more than
    // allowed; the row is not the table asked for, yet the message is about the size, so that is
    // checked first.
    const Case cases[] = {
        {"postgres",
         {{current, rows_reply(R"x([["shop", "public"]])x")}, {resolve, rows_reply("[]")}},
         "table `ghost` is missing or not visible"},
        {"postgres",
         {{current, rows_reply(R"x([["shop", "public"]])x")},
          {resolve, rows_reply(R"x([["shop", null, "ghost"]])x")}},
         "schema missing"},
        {"duckdb",
         {{current, rows_reply(R"x([["memory", "main"]])x")}, {duck_listing, rows_reply("[]")}},
         "table `ghost` resolved to memory.main.ghost, but is missing or not visible on connection "
         "`warehouse`"},
        {"duckdb",
         {{current, rows_reply(R"x([["memory", "main"]])x")},
          {duck_listing, rows_reply(R"x([["memory", "main", null, null]])x")}},
         "table name is missing"},
        {"duckdb",
         {{current, rows_reply(R"x([["memory", "main"]])x")},
          {duck_listing,
           {{"columns", text_columns({"a", "b", "c", "d"})},
            {"rows", Json::parse(R"([["m", "s", "t", null]])")},
            {"repeat", 100001}}}},
         "catalogue exceeds 100000 rows; narrow the requested schema"},
    };
    for (const Case& c : cases) {
        QueryProject project;
        serve(project, c.type, c.replies);
        // One request serves all cases, so the differences in the messages come from the type and
        // the replies alone.
        auto document = catalogue(project, Request{{"ghost"}, {}});
        ASSERT_FALSE(document) << c.message;
        EXPECT_EQ(document.error().message, c.message);
    }
}

}  // namespace
}  // namespace kiv::testing
