// The catalogue reader and the query runner on a real DuckDB database, through a small Node
// source plugin on @duckdb/node-api: the document is checked against DuckDB's own
// information_schema, a second route to the same facts.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>

#include "kiv-core/src/catalog/list_catalogue.h"
#include "kiv-core/src/query/read_only_query.h"
#include "kiv-core/tests/query/query_project.h"

namespace kiv::testing {
namespace {

namespace fs = std::filesystem;

// The same launcher plays two parts: duckdb_rows runs it with --run to build and inspect the
// database, and SetUp registers it as the source plugin for the type duckdb. Its path starts at
// KIV_SOURCE_DIR, so the working directory of the test run does not matter.
const fs::path launcher = fs::path(KIV_SOURCE_DIR) / "kiv-core/tests/query/plugins/duckdb_plugin";

// The shell's exit status 0 means that node is on the PATH; after that both npm packages must
// exist as folders. Nothing is loaded here, so a broken install passes this check and shows up as
// a failure in SetUp instead of a skip.
bool duckdb_ready() {
    const fs::path modules = fs::path(KIV_SOURCE_DIR) / "tests/npm/node_modules";
    return std::system("command -v node >/dev/null 2>&1") == 0 && fs::exists(modules / "apache-arrow") &&
           fs::exists(modules / "@duckdb/node-api");
}

// The rows of the last statement of `sql`, run read-write on the database by DuckDB itself.
Json duckdb_rows(const fs::path& database, const std::string& sql) {
    // The statements travel through a file and standard input, so their quotes and line breaks
    // need no shell quoting.
    const fs::path file = database.parent_path() / "statements.sql";
    write_file(file, sql);
    const std::string command =
        "'" + launcher.string() + "' --run '" + database.string() + "' < '" + file.string() + "'";
    // Only standard output is captured; error messages of the child go to the test's own standard
    // error.
    std::FILE* pipe = popen(command.c_str(), "r");
    std::string text;
    char chunk[4096];
    // A null pipe skips the loop and is handled below. Otherwise reading goes on until fread
    // returns 0: an output of 5000 bytes arrives as 4096 and then 904.
    for (std::size_t n; pipe != nullptr && (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;)
        text.append(chunk, n);
    // A child that did not start or that exited with a non-zero status gives a null Json. pclose
    // also waits for the child, so DuckDB has let go of the database file before the caller goes
    // on.
    if (pipe == nullptr || pclose(pipe) != 0) return Json();
    // With exceptions turned off, text that is not JSON gives a discarded value, and the caller's
    // comparison fails rather than the parser throwing.
    return Json::parse(text, nullptr, false);
}

// The closing select 1 gives SetUp a known result to compare. "Order Lines" needs quoting because
// of its space, main.unrequested must stay out of the listing, and the sequence main.ids exists
// for the refused write.
const char* const duckdb_schema_sql = R"sql(
create schema sales;
create schema finance;
create table sales.orders (id integer, customer varchar, total decimal(10,2), placed_at timestamptz);
comment on table sales.orders is 'One row per order';
comment on column sales.orders.id is 'The order number';
comment on column sales.orders.total is 'Sum of the lines, in euros';
create table sales."Order Lines" (order_id integer, "Line No" smallint, amount double, paid boolean);
comment on table sales."Order Lines" is 'Lines of an order';
create view sales.big_orders as select id, total from sales.orders where total > 1000;
comment on view sales.big_orders is 'Orders over 1000';
create table finance.ledger (entry bigint, booked date, memo varchar);
comment on column finance.ledger.memo is 'Free text';
create view finance.recent as select * from finance.ledger where booked > date '2024-01-01';
create table main.items (sku varchar, price real);
create table main.unrequested (x integer);
create sequence main.ids;
insert into sales.orders values (1, 'Ada', 12.50, '2024-02-29 10:00:00+00'), (2, 'Grace', 1500, null),
                                (3, 'O''Brien', null, null);
select 1;
)sql";

// GoogleTest builds a new fixture object for every test, so each test has its own project folder
// and its own database file.
class CatalogDuckDb : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!duckdb_ready()) GTEST_SKIP() << "node, apache-arrow or @duckdb/node-api is not installed";
        // DuckDB names the catalog after the file without its extension. The name warehouse is
        // what engine_entries filters on and what the test expects as current_catalog.
        database_ = project_.folder() / "warehouse.duckdb";
        // [[1]] is the row of the closing select 1. A failed script gives a null Json, which
        // differs from it, and a fatal failure in SetUp keeps the test body from running.
        ASSERT_EQ(duckdb_rows(database_, duckdb_schema_sql), Json::parse("[[1]]"));
        project_.add_connection("duck", "duckdb", {{"path", database_.string()}});
        project_.add_plugin("duckdb", launcher);
    }

    QueryProject project_;
    fs::path database_;
};

// Each relation of the database's own schemas as information_schema describes it, keyed by
// schema and name, with the keys of a catalogue table entry other than `requested`.
std::map<std::string, Json> engine_entries(const fs::path& database) {
    // The filter on the catalog leaves out DuckDB's own system and temp catalogs.
    const Json tables = duckdb_rows(database,
                                    "select table_catalog, table_schema, table_name, table_comment from "
                                    "information_schema.tables where table_catalog = 'warehouse'");
    const Json columns =
        duckdb_rows(database,
                    "select table_schema, table_name, column_name, data_type, column_comment from "
                    "information_schema.columns where table_catalog = 'warehouse' order by "
                    "table_schema, table_name, ordinal_position");
    // Tables are entered before columns, because the second loop appends to a columns array that
    // the first one has made. A relation without a comment keeps a null description.
    std::map<std::string, Json> entries;
    for (const Json& t : tables) {
        entries[t[1].get<std::string>() + "." + t[2].get<std::string>()] = {
            {"catalog", t[0]},
            {"schema", t[1]},
            {"name", t[2]},
            {"qualified_name", {t[0], t[1], t[2]}},
            {"description", t[3]},
            {"description_source", "database"},
            {"columns", Json::array()}};
    }
    // The query sorts by ordinal_position, so appending row by row keeps the declared column order
    // that the document is compared with.
    for (const Json& c : columns) {
        entries[c[0].get<std::string>() + "." + c[1].get<std::string>()]["columns"].push_back(
            {{"name", c[2]}, {"type", c[3]}, {"description", c[4]}});
    }
    return entries;
}

TEST_F(CatalogDuckDb, ListsWhatDuckDbItselfReports) {
    // Three of the names are written in another case or with quotes, and items has no schema, so
    // it has to be found in the current one, main.
    const Request request{{"SALES.ORDERS", "sales.\"Order Lines\"", "items", "sales.Big_Orders"},
                          {"finance"}};
    auto document = list_catalogue(project_.project(), "duck", request, nullptr);
    ASSERT_TRUE(document) << document.error().message;
    const Json json = catalog_document_json(*document);
    EXPECT_EQ(json["current_catalog"], "warehouse");
    EXPECT_EQ(json["current_schema"], "main");

    const auto engine = engine_entries(database_);
    std::vector<std::string> names;
    // The entry is a copy because requested is erased from it: the engine knows nothing of the
    // request, and the document must stay whole for the checks below.
    for (Json entry : json["tables"]) {
        names.push_back(entry["schema"].get<std::string>() + "." + entry["name"].get<std::string>());
        entry.erase("requested");
        // This must stop the test before the lookup, since at throws on a missing key.
        ASSERT_TRUE(engine.contains(names.back())) << names.back();
        EXPECT_EQ(entry, engine.at(names.back()));
    }
    // Names sort by byte, so "Order Lines" (O is 0x4f) comes before big_orders (b is 0x62).
    // main.unrequested is absent.
    EXPECT_EQ(names, (std::vector<std::string>{"finance.ledger", "finance.recent", "main.items",
                                               "sales.Order Lines", "sales.big_orders", "sales.orders"}));
    // The list holds the request's own spelling, not the stored name; entry 4 is stored as
    // big_orders but was asked for as sales.Big_Orders.
    EXPECT_EQ(json["tables"][2]["requested"], Json::parse(R"(["items"])"));
    EXPECT_EQ(json["tables"][4]["requested"], Json::parse(R"(["sales.Big_Orders"])"));
    EXPECT_EQ(json["tables"][5]["requested"], Json::parse(R"(["SALES.ORDERS"])"));
    // finance.ledger came in through its schema and no table request named it, so its list is
    // empty.
    EXPECT_EQ(json["tables"][0]["requested"], Json::array());
    EXPECT_EQ(json["tables"][5]["columns"][1],
              Json::parse(R"({"name":"customer","type":"VARCHAR","description":null})"));
}

TEST_F(CatalogDuckDb, QueriesRunOnAReadOnlySessionWithoutFileAccess) {
    // The limit equals the number of rows in the table, so this is the edge where the result is
    // full but not truncated.
    auto rows = run_read_only_query(project_.project(), "duck",
                                    "select id, customer, total from sales.orders order by id", 3, nullptr);
    ASSERT_TRUE(rows) << rows.error().message;
    // Decimals arrive as text with their declared scale, so 1500 in a decimal(10,2) column reads
    // "1500.00".
    EXPECT_EQ(rows_document_json(*rows)["rows"],
              Json::parse(R"([[1,"Ada","12.50"],[2,"Grace","1500.00"],[3,"O'Brien",null]])"));
    EXPECT_FALSE(rows->truncated);
    // What the text checks let through, the session refuses: a double-quoted file name, which
    // DuckDB reads as a file, and a call that changes a sequence.
    write_file(project_.folder() / "secret.csv", "a\n1\n");
    // The file was written just before, so a missing file cannot be the cause of the refusal.
    auto file = run_read_only_query(project_.project(), "duck",
                                    "select * from \"" + (project_.folder() / "secret.csv").string() + "\"",
                                    3, nullptr);
    ASSERT_FALSE(file);
    EXPECT_NE(file.error().message.find("disabled"), std::string::npos) << file.error().message;
    // main.ids exists, so the name resolves and the call fails for the change it would make.
    auto write = run_read_only_query(project_.project(), "duck", "select nextval('main.ids')", 3, nullptr);
    ASSERT_FALSE(write);
    EXPECT_NE(write.error().message.find("read-only"), std::string::npos) << write.error().message;
}

}  // namespace
}  // namespace kiv::testing
