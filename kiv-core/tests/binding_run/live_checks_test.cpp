/*
 * Tests run_checks, which has the database check a Binding's statements without running them,
 * apart from creating temporary tables, and compares declared sources with the columns the
 * database returns. Statements and source relations are built by hand and passed in with the
 * fixture's state; the tests then read the returned result, the SqlLog events and the Warning
 * events. Problems are gathered into one error message with a line for each, while something that
 * can't be checked becomes a warning and leaves the result successful. Which sources were probed
 * is remembered beyond a single BindingState.
 */
#include <gtest/gtest.h>

#include "kiv-core/src/binding/live_checks.h"
#include "kiv-core/src/binding/statement_execution.h"
#include "kiv-core/src/project/project.h"
#include "kiv-core/tests/binding_run/binding_fixture.h"

namespace kiv {
namespace {

using testing::BindingFixture;
using testing::Json;

// The kind decides whether run_checks executes a statement or only checks it, so it is set
// explicitly here. The line comes back in messages and log locations, as in `reports/sales.sql:4`.
RenderedStatement checked(std::string sql, StatementKind kind, std::uint64_t line,
                          std::string connection = "db") {
    RenderedStatement s = testing::statement(std::move(sql), false, std::move(connection), line);
    s.kind = kind;
    return s;
}

// The location ends in ` (check)` when a statement was only checked, so each string tells both
// where the SQL came from and whether it was executed.
std::vector<std::string> sql_log(BindingFixture& fixture) {
    std::vector<std::string> lines;
    for (const auto& event : fixture.events<run_events::SqlLog>())
        lines.push_back(event.location + "  " + event.sql);
    return lines;
}

// Messages are kept as they were sent, which is why the expected texts begin with two spaces.
std::vector<std::string> warnings(BindingFixture& fixture) {
    std::vector<std::string> lines;
    for (const auto& event : fixture.events<run_events::Warning>()) lines.push_back(event.message);
    return lines;
}

TEST(LiveChecks, StatementsAreCheckedAndOnlyTemporaryTablesCreated) {
    BindingFixture fixture;
    fixture.add_sqlite("db");
    fixture.make_pool();
    const std::vector<RenderedStatement> statements = {
        checked("create temp table recent as select 1 as id", StatementKind::CreateTemp, 1),
        // Passes only because the temporary table was created.
        checked("select id from recent", StatementKind::Query, 2),
        checked("insert into recent values (2)", StatementKind::Other, 3),
        checked("select id from archive", StatementKind::Query, 4),
        checked("update nowhere set id = 1", StatementKind::Other, 5),
    };
    const RunResult<> outcome = run_checks(fixture.state, statements, {});
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().code, ErrorCode(DiagnosticCode::query_failed));
    EXPECT_EQ(outcome.error().message,
              "reports/sales.sql:4: no such table: archive (may be a false positive: the setup statement at "
              "reports/sales.sql:3 wasn't executed during the check)\n"
              "    reports/sales.sql:5: no such table: nowhere (may be a false positive: the setup statement "
              "at reports/sales.sql:3 wasn't executed during the check)");
    EXPECT_EQ(sql_log(fixture), (std::vector<std::string>{
                                    "reports/sales.sql:1  create temp table recent as select 1 as id",
                                    "reports/sales.sql:2 (check)  select id from recent",
                                    "reports/sales.sql:3 (check)  insert into recent values (2)",
                                    "reports/sales.sql:4 (check)  select id from archive",
                                    "reports/sales.sql:5 (check)  update nowhere set id = 1",
                                }));
    // The insert was only checked.
    auto db = fixture.connection("db");
    ASSERT_TRUE(execute_queries(fixture.state, *db, 0, testing::statement("select id from recent")));
    EXPECT_EQ(fixture.state.result_sets.back().rows, 1u);
}

TEST(LiveChecks, APluginThatCantCheckIsAWarningOnceAndAnUnknownConnectionEndsTheCheck) {
    BindingFixture fixture;
    fixture.add_sqlite("plain", Json::object(), "sqlite_plain");
    fixture.make_pool();
    // Two statements on the same connection give one warning, not two. The second names a table
    // that doesn't exist, but it is never sent to the database, so it causes no error.
    const RunResult<> outcome =
        run_checks(fixture.state,
                   {checked("select 1", StatementKind::Query, 1, "plain"),
                    checked("select nothing from nowhere", StatementKind::Query, 2, "plain")},
                   {});
    EXPECT_TRUE(outcome) << outcome.error().message;
    EXPECT_EQ(warnings(fixture), std::vector<std::string>{
                                     "  not checkable: the `sqlite_plain` source plugin (connection `plain`) "
                                     "can't check statements without running them"});
    EXPECT_TRUE(sql_log(fixture).empty());

    // An undeclared connection is a failure, not a warning, and has the code `run_failed` where a
    // statement that fails its check gives `query_failed`.
    const RunResult<> unknown =
        run_checks(fixture.state, {checked("select 1", StatementKind::Query, 1, "gone")}, {});
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().code, ErrorCode(DiagnosticCode::run_failed));
}

// `sales` as the database has it, and a declaration that differs from it in several ways.
struct SourceFixture : BindingFixture {
    Project project;

    // The declaration matches `amount` in all but case, adds a column the table lacks, gives
    // `note` a type name that can't be compared and calls the real column `price` text. The table
    // `gone` is declared but never created.
    SourceFixture() {
        add_sqlite("db");
        make_pool();
        auto db = connection("db");
        // This statement is really executed, so it stands first in the SQL log that the test
        // compares.
        EXPECT_TRUE(execute_queries(
            state, *db, 0,
            testing::statement("create table sales (amount integer, note text, price real)", false)));
        Source shop;
        shop.name = "shop";
        SourceTable sales;
        sales.name = "sales";
        sales.columns = {
            {"AMOUNT", {}, "integer"}, {"missing", {}, {}}, {"note", {}, "wibble"}, {"price", {}, "text"}};
        SourceTable gone;
        gone.name = "gone";
        shop.tables = {sales, gone};
        project.sources["shop"] = shop;
        // The context only points at the project, so the fixture has to stay alive and in place
        // while checks use it.
        context.project = &project;
    }

    // Quoting covers the identifier alone: true gives `main."sales"` and false gives `main.gone`,
    // in the probes as in the messages.
    static SourceRelation relation(std::string table, bool quoted) {
        SourceRelation r;
        r.source = "shop";
        r.table = table;
        r.schema = "main";
        // Moved only here, after `table` has taken its copy.
        r.identifier = std::move(table);
        r.quoting.identifier = quoted;
        return r;
    }
};

TEST(LiveChecks, DeclaredSourcesAreProbedOncePerConnectionAndTarget) {
    SourceFixture fixture;
    const std::vector<ConnectionSources> uses = {
        {"db", {SourceFixture::relation("sales", true), SourceFixture::relation("gone", false)}},
        // Without a connection nothing is probed; an undeclared table is passed over.
        {std::nullopt, {SourceFixture::relation("sales", false)}},
        {"db", {SourceFixture::relation("undeclared", false)}},
    };
    // With no statements passed, the outcome comes from the source probes alone.
    const RunResult<> outcome = run_checks(fixture.state, {}, uses);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().code, ErrorCode(DiagnosticCode::query_failed));
    // `AMOUNT` is absent from the errors, so column names match regardless of case. The real
    // column `price` comes back as Float64, which conflicts with the declared `text`.
    EXPECT_EQ(
        outcome.error().message,
        "source `shop.sales`: declared column `missing` isn't in main.\"sales\" on connection `db` (it has: "
        "amount, note, price)\n"
        "    source `shop.sales`: column `price` is declared `text`, but main.\"sales\" on connection `db` "
        "returns Float64\n"
        "    source `shop.gone` (main.gone on connection `db`): no such table: main.gone");
    EXPECT_EQ(
        warnings(fixture),
        std::vector<std::string>{"  source `shop.sales`: column `note`'s `data_type: wibble` isn't a type "
                                 "KIV can compare, so only its presence was checked"});
    // The condition `1=0` lets no row through, so a probe learns the columns without fetching
    // data. One probe serves all four declared columns of `sales`.
    const std::vector<std::string> probes = {
        "reports/sales.sql:1  create table sales (amount integer, note text, price real)",
        "columns()  select * from main.\"sales\" where 1=0",
        "columns()  select * from main.gone where 1=0",
    };
    EXPECT_EQ(sql_log(fixture), probes);

    // Another Binding of the same process on the same connection and target probes nothing again.
    BindingContext other;
    other.sink = fixture.context.sink;
    other.project = &fixture.project;
    BindingState second(other);
    // With the sink and the pool both shared, a repeated probe would show up as an extra line in
    // the same log.
    second.pool = fixture.state.pool;
    // Succeeds although the first run failed on the same sources: problems found by a probe are
    // reported where it was made and not repeated here.
    EXPECT_TRUE(run_checks(second, {}, uses));
    EXPECT_EQ(sql_log(fixture), probes);
}

}  // namespace
}  // namespace kiv
