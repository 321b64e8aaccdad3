/*
 * Checks the two halves of the rule for unmanaged reports: which statements they may run, and
 * which connections become read-only for them. The first test passes classified statements to
 * `check_unmanaged_statements`; the second lets `choose_read_only_modes` set the modes and then
 * tries a real insert on each connection.
 */
#include <gtest/gtest.h>

#include "kiv-core/src/binding/statement_execution.h"
#include "kiv-core/src/binding/unmanaged_rules.h"
#include "kiv-core/tests/binding_run/binding_fixture.h"

namespace kiv {
namespace {

using testing::Json;

// Sets the kind by hand, so the rule is tested apart from whatever classifies the SQL.
RenderedStatement classified(std::string sql, StatementKind kind, std::string connection,
                             std::uint64_t line) {
    auto s = testing::statement(std::move(sql), false, std::move(connection), line);
    s.kind = kind;
    return s;
}

TEST(UnmanagedRules, OnlyReadingStatementsAndTemporaryTables) {
    std::vector<RenderedStatement> statements = {
        classified("select 1", StatementKind::Query, "db", 1),
        classified("create temp table t as select 1", StatementKind::CreateTemp, "db", 2),
        classified("insert into orders\n  values (1)", StatementKind::Other, "db", 4),
        classified("delete from orders", StatementKind::Other, "db", 6),
    };
    EXPECT_EQ(check_unmanaged_statements("adhoc", std::span(statements).first(2)), RunResult<>());
    EXPECT_EQ(
        check_unmanaged_statements("adhoc", statements),
        run_failure(DiagnosticCode::run_failed,
                    "reports/sales.sql:4: unmanaged report `adhoc` may only run SELECT/WITH or CREATE [OR "
                    "REPLACE] TEMP|TEMPORARY TABLE|VIEW, but found `insert into orders values (1)`; nothing "
                    "was run — rewrite the statement, or give the report a YAML to declare it"));
}

// A connection that makes a temporary table stays writable; one that only reads is opened again
// read-only, and a lookup loaded into it keeps it writable.
TEST(UnmanagedRules, ReadOnlyWhereNothingWrites) {
    testing::BindingFixture fixture;
    // All three connections use one file, so the table made through `scratch` is there for the
    // others.
    auto shared = (fixture.folder / "shared.db").string();
    for (const char* name : {"scratch", "reader", "looked_up"})
        fixture.add_sqlite(name, Json{{"path", shared}});
    auto pool = fixture.make_pool(true);
    auto scratch = fixture.connection("scratch");
    {
        // A session opened read-write before the modes are chosen, as a lookup load leaves it.
        LockedSession session(*scratch);
        set_read_only(session, false);
        ASSERT_TRUE(open_source_connection(session));
    }
    // Needs a writable session, so it comes before the modes are chosen.
    ASSERT_TRUE(execute_queries(fixture.state, *scratch, 0, testing::statement("CREATE TABLE t (x)", false)));
    // Sets just the mark of a loaded lookup. No statement below uses this connection, so the mark
    // alone must keep it writable.
    fixture.connection("looked_up")->lookup_loaded = true;
    std::vector<RenderedStatement> statements = {
        classified("create temp table s as select 1", StatementKind::CreateTemp, "scratch", 1),
        classified("select * from t", StatementKind::Query, "reader", 1),
    };
    const std::vector<std::string> connections = {"looked_up", "reader", "scratch"};
    ASSERT_EQ(choose_read_only_modes(*pool, connections, statements), RunResult<>());

    // Returns the result instead of checking it, as one of the three inserts has to fail.
    auto write = [&](const char* name) {
        return execute_queries(fixture.state, *fixture.connection(name), 1,
                               testing::statement("INSERT INTO t VALUES (1)", false, name));
    };
    EXPECT_TRUE(write("scratch"));
    EXPECT_TRUE(write("looked_up"));
    auto refused = write("reader");
    ASSERT_FALSE(refused);
    // The text is SQLite's own, so the database itself was opened read-only and refused the
    // insert.
    EXPECT_EQ(refused.error().message,
              "target/compiled/sales/default/sales.sql:1: attempt to write a readonly database");
}

}  // namespace
}  // namespace kiv
