// The catalogue reader and the query runner on a real PostgreSQL server, through a small libpq
// source plugin: the catalogue SQL runs as written, the document lists what the server holds,
// and the read-only session stops what the text checks let through.

#include <gtest/gtest.h>

#include <memory>

#include "kiv-core/src/catalog/list_catalogue.h"
#include "kiv-core/src/query/read_only_query.h"
#include "kiv-core/tests/interop/postgres_server.h"
#include "kiv-core/tests/query/query_project.h"

namespace kiv::testing {
namespace {

// Some objects are here for one check each. The dropped column note leaves a row behind in
// pg_attribute, which the listing has to skip. The materialized view does not appear in
// PostgreSQL's information_schema, so it is found only through pg_class. The sequence gives the
// read-only test something to change.
const char* const postgres_schema_sql = R"sql(
create schema sales;
create schema finance;
create table sales.orders (id integer primary key, customer text not null, total numeric(10,2),
                           placed_at timestamp with time zone, note varchar(40));
alter table sales.orders drop column note;
comment on table sales.orders is 'One row per order';
comment on column sales.orders.id is 'The order number';
comment on column sales.orders.total is 'Sum of the lines, in euros';
create table sales."Order Lines" (order_id integer, "Line No" smallint, amount double precision, paid boolean);
comment on table sales."Order Lines" is 'Lines of an order';
create view sales.big_orders as select id, total from sales.orders where total > 1000;
comment on view sales.big_orders is 'Orders over 1000';
create table finance.ledger (entry bigint, booked date, memo varchar(200));
create materialized view finance.monthly as
  select date_trunc('month', booked) as month, count(*) as entries from finance.ledger group by 1;
comment on column finance.monthly.entries is 'Entries booked';
create table public.items (sku text, price real);
create sequence sales.order_ids;
insert into sales.orders values (1, 'Ada', 12.50, '2024-02-29 10:00+00'), (2, 'Grace', 1500, null),
                                (3, 'O''Brien', null, null);
)sql";

// One server and one schema serve the whole suite, which works because the tests leave the data as
// it is. The project is a plain member, so each test gets a new one.
class CatalogPostgres : public ::testing::Test {
  protected:
    // This runs once before the first test. Its results are kept in server_ and created_, and
    // SetUp reports them in every test, so a failed start or a failed script is not lost.
    static void SetUpTestSuite() {
        const auto bin = postgres_bin();
        if (!bin) return;
        server_ = std::make_unique<PostgresServer>(*bin);
        // The schema script is sent only to a server that started; otherwise created_ keeps its
        // default, and SetUp stops at the server's failure before it looks there.
        if (server_->failure().empty()) created_ = server_->query(postgres_schema_sql);
    }
    // The server goes away right after the last test of the suite, not during the destruction of
    // statics at program exit.
    static void TearDownTestSuite() { server_.reset(); }

    void SetUp() override {
#ifndef TEST_POSTGRES_SOURCE
        // Without the plugin the rest of SetUp is not even compiled, so TEST_POSTGRES_SOURCE need
        // not be defined.
        GTEST_SKIP() << "the PostgreSQL test plugin is not built (libpq is not installed)";
#else
        // The order of the three checks matters: server_ is null when PostgreSQL is absent, so it
        // is tested before failure() is called on it, and the script's status means something only
        // once the server has started.
        if (!server_) GTEST_SKIP() << "PostgreSQL is not installed";
        ASSERT_EQ(server_->failure(), "");
        ASSERT_EQ(created_.status, 0) << created_.text;
        // libpq takes a host that is an absolute path as the folder of a Unix socket, so no TCP
        // port is needed.
        project_.add_connection("pg", "postgres",
                                {{"host", server_->socket_folder().string()},
                                 {"dbname", "postgres"},
                                 {"user", PostgresServer::user}});
        project_.add_plugin("postgres", TEST_POSTGRES_SOURCE);
#endif
    }

    // Both are static because SetUpTestSuite is static and runs before any fixture object exists;
    // inline lets them be defined inside the class.
    static inline std::unique_ptr<PostgresServer> server_;
    static inline CommandOutput created_;
    QueryProject project_;
};

// A column without a comment is listed with a null description, which is the default here.
Json column(const char* name, const char* type, Json description = nullptr) {
    return {{"name", name}, {"type", type}, {"description", std::move(description)}};
}

// The catalog is fixed to postgres, the dbname that SetUp gives the connection. The key requested
// is set in every entry, as an empty array for relations that came in through their schema.
Json table(const char* schema, const char* name, Json description, Json columns, Json requested) {
    return {{"catalog", "postgres"},
            {"schema", schema},
            {"name", name},
            {"qualified_name", {"postgres", schema, name}},
            {"description", std::move(description)},
            {"description_source", "database"},
            {"columns", std::move(columns)},
            {"requested", std::move(requested)}};
}

TEST_F(CatalogPostgres, ListsTablesViewsColumnsAndCommentsAsTheServerHoldsThem) {
    // Unquoted names are folded to lower case, so Sales.Orders and sales.BIG_ORDERS find their
    // relations, while "Order Lines" needs its quotes to keep its capitals and space.
    const Request request{{"Sales.Orders", "sales.\"Order Lines\"", "items", "sales.BIG_ORDERS"},
                          {"finance"}};
    auto document = list_catalogue(project_.project(), "pg", request, nullptr);
    ASSERT_TRUE(document) << document.error().message;
    const Json json = catalog_document_json(*document);
    EXPECT_EQ(json["current_catalog"], "postgres");
    EXPECT_EQ(json["current_schema"], "public");
    // Entries are in order of schema and then name, with capitals first, so "Order Lines" precedes
    // big_orders. The dropped column note must not show in sales.orders, and types carry their
    // modifiers, as in numeric(10,2).
    const Json expected = Json::array({
        table("finance", "ledger", nullptr,
              {column("entry", "bigint"), column("booked", "date"), column("memo", "character varying(200)")},
              Json::array()),
        table("finance", "monthly", nullptr,
              {column("month", "timestamp with time zone"), column("entries", "bigint", "Entries booked")},
              Json::array()),
        table("public", "items", nullptr, {column("sku", "text"), column("price", "real")}, {"items"}),
        table("sales", "Order Lines", "Lines of an order",
              {column("order_id", "integer"), column("Line No", "smallint"),
               column("amount", "double precision"), column("paid", "boolean")},
              {"sales.\"Order Lines\""}),
        table("sales", "big_orders", "Orders over 1000",
              {column("id", "integer"), column("total", "numeric(10,2)")}, {"sales.BIG_ORDERS"}),
        table("sales", "orders", "One row per order",
              {column("id", "integer", "The order number"), column("customer", "text"),
               column("total", "numeric(10,2)", "Sum of the lines, in euros"),
               column("placed_at", "timestamp with time zone")},
              {"Sales.Orders"}),
    });
    // The sizes must agree before the loop indexes both arrays; on a mismatch the whole listing is
    // printed.
    ASSERT_EQ(json["tables"].size(), expected.size()) << json["tables"].dump(2);
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(json["tables"][i], expected[i]) << i;

    // The columns the server itself lists for each relation, in order.
    for (const Json& entry : json["tables"]) {
        // This second route reads pg_attribute directly. The relation name is put in quotes before
        // the cast to regclass, giving for example sales."Order Lines", as it would otherwise be
        // folded or split. System columns have attnum below 1 and are left out, as are dropped
        // ones.
        const std::string names =
            server_
                ->query(
                    "select string_agg(attname, ',' order by attnum) from pg_attribute where attrelid = '" +
                    entry["schema"].get<std::string>() + ".\"" + entry["name"].get<std::string>() +
                    "\"'::regclass and attnum > 0 and not attisdropped;")
                .text;
        // The names are joined as string_agg joins them, with commas between but none in front:
        // entry,booked,memo.
        std::string listed;
        for (const Json& c : entry["columns"])
            listed += (listed.empty() ? "" : ",") + c["name"].get<std::string>();
        // The server's output ends in a line break after its single row, so one is added to the
        // joined names.
        EXPECT_EQ(listed + "\n", names) << entry["name"];
    }
}

TEST_F(CatalogPostgres, RefusesWhatTheServerCannotResolve) {
    // The name is well formed, so it passes the parser and is refused only when the server finds
    // no such relation.
    auto missing = list_catalogue(project_.project(), "pg", Request{{"sales.nothing"}, {}}, nullptr);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "table `sales.nothing` is missing or not visible");
    // The first of the three parts is not the connected database, postgres, and this is refused
    // with a message of its own rather than as a missing table.
    auto other = list_catalogue(project_.project(), "pg", Request{{"other_db.sales.orders"}, {}}, nullptr);
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error().message, "Postgres does not support cross-database relation context");
}

TEST_F(CatalogPostgres, QueriesRunOnAReadOnlySession) {
    // The table has three rows and the limit is 2, so the result is cut.
    auto rows = run_read_only_query(project_.project(), "pg",
                                    "select id, customer, total from sales.orders order by id", 2, nullptr);
    ASSERT_TRUE(rows) << rows.error().message;
    // row_count gives the rows returned, 2, not those in the table. Numeric values are carried as
    // text, so the type of total is Utf8 and 1500 reads "1500.00". The dump also fixes the order
    // of the keys.
    EXPECT_EQ(rows_document_json(*rows).dump(),
              R"({"schema_version":"kiv/rows/v1","columns":[{"name":"id","type":"Int64"},)"
              R"({"name":"customer","type":"Utf8"},{"name":"total","type":"Utf8"}],"row_count":2,)"
              R"("rows":[[1,"Ada","12.50"],[2,"Grace","1500.00"]],"truncated":true,)"
              R"("read_only_enforcement":"session","connection":"pg","target":"dev"})");
    // A query that changes data passes the text checks; the session refuses it.
    auto changing =
        run_read_only_query(project_.project(), "pg", "select nextval('sales.order_ids')", 10, nullptr);
    ASSERT_FALSE(changing);
    // sales.order_ids exists, so the call gets as far as the server's transaction check, and the
    // message is the server's own.
    EXPECT_EQ(changing.error().message, "cannot execute nextval() in a read-only transaction");
}

}  // namespace
}  // namespace kiv::testing
