/*
 * Exercises the pool that keeps one plugin session per connection name: when the plugin starts,
 * how unknown entries and plugins are reported, which plugins can hold a session over several
 * statements, and what a read-only pool changes. The tests declare connections on a
 * BindingFixture, build the pool with make_pool(), then look connections up and run statements on
 * the fixture's state. Looking up and opening are separate steps with separate errors, so a
 * connection can be found and still fail to open.
 */
#include <gtest/gtest.h>

#include "kiv-core/src/binding/statement_execution.h"
#include "kiv-core/tests/binding_run/binding_fixture.h"
#include "kiv-protocol/src/host/plugin_process.h"

namespace kiv {
namespace {

using testing::BindingFixture;
using testing::Json;
using testing::statement;

TEST(ConnectionPool, OneSessionPerNameStartedOnFirstUse) {
    BindingFixture fixture;
    fixture.add_sqlite("db");
    auto pool = fixture.make_pool();
    auto first = fixture.connection("db");
    EXPECT_EQ(first, fixture.connection("db"));
    // Two lookups have started no plugin process; that waits for the first open below.
    EXPECT_TRUE(running_plugins().empty());

    PluginProcess* opened = nullptr;
    {
        // The inner scope ends this LockedSession before another is made on the same connection,
        // which also shows that the plugin outlives the session object that opened it.
        LockedSession session(*first);
        auto process = open_source_connection(session);
        ASSERT_TRUE(process) << process.error().message;
        opened = *process;
    }
    LockedSession again(*first);
    EXPECT_EQ(*open_source_connection(again), opened);
    EXPECT_EQ(running_plugins().size(), 1u);
}

TEST(ConnectionPool, EntriesThatCantBeFound) {
    BindingFixture fixture;
    Profile staging_only;
    // The name is declared but only for `staging`, while the pool looks for `dev`, so the error
    // lists the entries that do exist.
    staging_only.targets["staging"] = ProfileTarget{"sqlite", Json::object()};
    fixture.profiles.connections["warehouse"] = staging_only;
    auto pool = fixture.make_pool();
    const auto file = fixture.profiles.file;
    EXPECT_EQ(resolve_connection(*pool, "nowhere").error().message,
              "connection `nowhere` isn't under `connections:` in " + file);
    EXPECT_EQ(connection_type(*pool, "warehouse").error().message,
              "connection `warehouse` has no `dev` entry (it has: staging); `dev` comes from the default");
    // Changed after the pool was built, yet the next message already uses it: the pool reads the
    // fixture's profiles as they are now, not a copy.
    fixture.profiles.connections_section = "sources";
    EXPECT_EQ(resolve_connection(*pool, "nowhere").error().message,
              "connection `nowhere` isn't under `sources:` in " + file);

    // A plugin that isn't installed is only reported when the connection is opened.
    fixture.add_connection("pg", "postgres", Json::object());
    auto pg = fixture.connection("pg");
    ASSERT_TRUE(pg);
    EXPECT_EQ(
        open_sessions(*pool, "pg", 2),
        run_failure(
            DiagnosticCode::connection_failed,
            "the source plugin `postgres` isn't installed: the plugin package `postgres` isn't installed "
            "(looked in /nonexistent/kiv_deps/plugins); run `kiv deps` to install the project's plugins"));
}

// The count of statements decides whether a session is needed. `sqlite` accepts 2, while
// `sqlite_plain` is refused for 3 before the first of them is run.
TEST(ConnectionPool, SessionsNeedAPluginThatKeepsThem) {
    BindingFixture fixture;
    fixture.add_sqlite("db");
    fixture.add_sqlite("plain", Json::object(), "sqlite_plain");
    auto pool = fixture.make_pool();
    EXPECT_EQ(open_sessions(*pool, "db", 2), RunResult<>());
    EXPECT_EQ(
        open_sessions(*pool, "plain", 3),
        run_failure(DiagnosticCode::run_failed,
                    "this Binding runs 3 statements on connection `plain`, but the `sqlite_plain` source "
                    "plugin can't hold one session across them; nothing was run"));
    // A session outlives its statements: a temporary table stays for the next one.
    auto db = fixture.connection("db");
    // SQLite ties a temporary table to the database connection that created it, so the select
    // succeeds only if both statements use the same one.
    ASSERT_TRUE(
        execute_queries(fixture.state, *db, 0, statement("CREATE TEMP TABLE t AS SELECT 1 AS x", false)));
    EXPECT_TRUE(execute_queries(fixture.state, *db, 1, statement("SELECT x FROM t")));
}

// An unmanaged report's sessions open read-only where the plugin can; one that can't is
// opened as usual.
TEST(ConnectionPool, ReadOnlyPoolsOpenReadOnlyWherePluginsCan) {
    BindingFixture fixture;
    // Both connections name the same file, so the plugin is the only difference between the insert
    // that is refused and the one that is accepted.
    fixture.add_sqlite("db", Json{{"path", (fixture.folder / "shared.db").string()}});
    fixture.add_sqlite("plain", Json{{"path", (fixture.folder / "shared.db").string()}}, "sqlite_plain");
    {
        // The database must exist for a read-only open.
        BindingFixture setup;
        // A separate fixture creates the table through an ordinary, writable session, and goes out
        // of scope before the read-only pool is made.
        setup.add_sqlite("db", Json{{"path", (fixture.folder / "shared.db").string()}});
        ASSERT_TRUE(
            execute_queries(setup.state, *setup.connection("db"), 0, statement("CREATE TABLE t (x)", false)));
    }
    fixture.make_pool(true);
    auto refused = execute_queries(fixture.state, *fixture.connection("db"), 0,
                                   statement("INSERT INTO t VALUES (1)", false));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message,
              "target/compiled/sales/default/sales.sql:1: attempt to write a readonly database");
    // The error keeps the plugin's own code and kind; it isn't replaced by one of the
    // DiagnosticCode values.
    EXPECT_EQ(refused.error().code, ErrorCode(PluginErrorCode{"sqlite/query-failed", ErrorKind::query}));
    EXPECT_TRUE(execute_queries(fixture.state, *fixture.connection("plain"), 0,
                                statement("INSERT INTO t VALUES (1)", false, "plain")));
}

}  // namespace
}  // namespace kiv
