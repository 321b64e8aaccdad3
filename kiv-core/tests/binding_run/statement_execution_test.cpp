/*
 * Runs single statements through `execute_queries` and checks how a plugin's reply becomes a spool
 * file, an entry in `result_sets`, events, or an error. The caller passes the statement's number,
 * which names the spool file. SQLite connections cover ordinary results, and the `chaos` plugin
 * plays a scripted list of steps to produce faults, delays and exits that a well-behaved plugin
 * wouldn't. The later tests cover masking of secrets, stopping a run, and plugins that hang or
 * leave processes behind; the last one checks the number format.
 */
#include <gtest/gtest.h>

#include <thread>

#include "kiv-core/src/binding/statement_execution.h"
#include "kiv-core/src/secrets/secret_store.h"
#include "kiv-core/tests/binding_run/binding_fixture.h"
#include "kiv-protocol/src/host/plugin_process.h"
#include "lib/arrow/file_reader.h"

namespace kiv {
namespace {

using testing::BindingFixture;
using testing::Json;
using testing::statement;

// What the tests compare of a spool file. Rows are kept for each batch, so that a test sees the
// batch boundaries and not just the total.
struct SpoolFile {
    std::vector<std::string> columns;
    std::vector<std::int64_t> batch_rows;
};

// Reads a finished spool file back. It can't use `ASSERT_TRUE`, which needs a function returning
// void, so a file that won't open is recorded as a failure and an empty value is returned.
SpoolFile read_spool(const std::filesystem::path& path) {
    auto reader = arrow::FileReader::open(path.string());
    EXPECT_TRUE(reader) << (reader ? "" : reader.error().message);
    if (!reader) return {};
    SpoolFile file;
    for (const auto& field : (*reader)->schema()->fields) file.columns.push_back(field.name);
    for (std::size_t i = 0; i < (*reader)->num_batches(); ++i)
        file.batch_rows.push_back((*reader)->read_batch(i)->num_rows);
    return file;
}

// Joins the verb and message of the latest step event, so it must be called right after the
// statement of interest. Without any step it gives an empty string.
std::string executed_message(BindingFixture& fixture) {
    auto steps = fixture.events<run_events::Step>();
    return steps.empty() ? "" : steps.back().verb + " " + steps.back().message;
}

TEST(StatementExecution, SpoolsTheResultOfATabAndNothingElse) {
    BindingFixture fixture;
    // Two rows to a batch make the three-row result below arrive as batches of 2 and 1.
    fixture.add_sqlite("db", Json{{"batch_rows", 2}});
    auto db = fixture.connection("db");
    auto spool = spool_folder(fixture.state);

    // The number 0 is the statement's own, chosen by the test. `false` says that the statement
    // makes no tab.
    ASSERT_EQ(execute_queries(fixture.state, *db, 0, statement("CREATE TABLE t (x INTEGER, y TEXT)", false)),
              RunResult<>());
    EXPECT_EQ(executed_message(fixture), "Executed reports/sales.sql:1  no result set (0 affected)");
    ASSERT_TRUE(execute_queries(fixture.state, *db, 1,
                                statement("INSERT INTO t VALUES (1, 'a'), (2, 'b'), (3, 'c')", false)));
    EXPECT_EQ(executed_message(fixture), "Executed reports/sales.sql:1  no result set (3 affected)");
    // A result that makes no tab leaves no file.
    ASSERT_TRUE(execute_queries(fixture.state, *db, 2, statement("SELECT * FROM t", false)));
    EXPECT_EQ(executed_message(fixture), "Executed reports/sales.sql:1  3 rows");
    EXPECT_TRUE(testing::entries(spool).empty());
    EXPECT_TRUE(fixture.state.result_sets.empty());

    ASSERT_TRUE(
        execute_queries(fixture.state, *db, 3, statement("SELECT x, y FROM t ORDER BY x", true, "db", 7)));
    ASSERT_TRUE(execute_queries(fixture.state, *db, 4, statement("SELECT x FROM t WHERE x = 1")));
    EXPECT_EQ(executed_message(fixture), "Executed reports/sales.sql:1  1 row");
    ASSERT_TRUE(execute_queries(fixture.state, *db, 5, statement("SELECT x FROM t WHERE x > 9")));
    // File names follow the statement numbers, not a count of files: 0 to 2 made no tab, so the
    // first file is `3.arrow`.
    EXPECT_EQ(testing::entries(spool), (std::set<std::string>{"3.arrow", "4.arrow", "5.arrow"}));

    ASSERT_EQ(fixture.state.result_sets.size(), 3u);
    const auto& first = fixture.state.result_sets[0];
    EXPECT_EQ(first.query, "sales");
    EXPECT_EQ(first.connection, "db");
    EXPECT_EQ(first.spool_path, spool / "3.arrow");
    EXPECT_EQ(first.rows, 3u);
    auto file = read_spool(first.spool_path);
    EXPECT_EQ(file.columns, (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(file.batch_rows, (std::vector<std::int64_t>{2, 1}));
    // A result with a schema and no rows still gives a finished file of that schema.
    EXPECT_EQ(fixture.state.result_sets[2].rows, 0u);
    auto empty = read_spool(spool / "5.arrow");
    EXPECT_EQ(empty.columns, std::vector<std::string>{"x"});
    EXPECT_TRUE(empty.batch_rows.empty());

    auto sql_logs = fixture.events<run_events::SqlLog>();
    // All six statements are logged, including the three that left no file, so index 3 is
    // statement 3.
    ASSERT_EQ(sql_logs.size(), 6u);
    EXPECT_EQ(sql_logs[3].location, "reports/sales.sql:7");
    EXPECT_EQ(sql_logs[3].sql, "SELECT x, y FROM t ORDER BY x");
}

TEST(StatementExecution, RowLimitReachesThePlugin) {
    BindingFixture fixture;
    fixture.add_sqlite("db");
    // The query would give 10 rows. Two are expected, so the limit is applied to the result and
    // not merely noted.
    fixture.request.row_limit = 2;
    auto db = fixture.connection("db");
    ASSERT_TRUE(
        execute_queries(fixture.state, *db, 0,
                        statement("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c LIMIT 10) "
                                  "SELECT x FROM c")));
    EXPECT_EQ(fixture.state.result_sets.at(0).rows, 2u);
}

TEST(StatementExecution, TabWithoutResultSetAndStop) {
    BindingFixture fixture;
    fixture.add_sqlite("db");
    auto db = fixture.connection("db");
    // The statement itself works; it fails because a tab needs a result set. The location is the
    // report's source file, where the user would add `tab: false`.
    EXPECT_EQ(
        execute_queries(fixture.state, *db, 0, statement("CREATE TEMP VIEW v AS SELECT 1")),
        run_failure(
            DiagnosticCode::no_result_set,
            "reports/sales.sql:1: `sales` makes a tab, but its last statement returned no result set; "
            "if the query only prepares data (a temp view, a SET), add `tab: false` to it in the YAML"));

    // The stop is set between two statements, so the next one must fail with the reason of the
    // stop.
    fixture.request.stop.stop(StopReason::timed_out);
    // Counted before the call: an unchanged count afterwards shows that the statement was turned
    // away before it was logged.
    auto logged = fixture.events<run_events::SqlLog>().size();
    EXPECT_EQ(execute_queries(fixture.state, *db, 1, statement("SELECT 1")),
              run_failure(DiagnosticCode::run_timed_out, "the run timed out"));
    EXPECT_EQ(fixture.events<run_events::SqlLog>().size(), logged);
}

TEST(StatementExecution, ConnectionThatCantOpen) {
    BindingFixture fixture;
    // SQLite creates a missing file but not the folders above it, so this path can't be opened.
    fixture.add_sqlite("db", Json{{"path", (fixture.folder / "no/such/folder/x.db").string()}});
    fixture.add_connection("pg", "postgres", Json{{"host", "h"}});
    // Getting the connection succeeds; it is opened only when a statement needs it, and that is
    // where the failure appears.
    auto failed = execute_queries(fixture.state, *fixture.connection("db"), 0, statement("SELECT 1"));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code, ErrorCode(DiagnosticCode::connection_failed));
    EXPECT_TRUE(failed.error().message.starts_with(
        "can't open the source connection: can't open the SQLite database"))
        << failed.error().message;
    // An absent plugin gives the same code as a database that won't open, and the message says
    // where it was looked for and how to install it.
    auto missing =
        execute_queries(fixture.state, *fixture.connection("pg"), 0, statement("SELECT 1", true, "pg"));
    EXPECT_EQ(
        missing,
        run_failure(
            DiagnosticCode::connection_failed,
            "the source plugin `postgres` isn't installed: the plugin package `postgres` isn't installed "
            "(looked in /nonexistent/kiv_deps/plugins); run `kiv deps` to install the project's plugins"));
}

// Every way a plugin can get a result wrong fails the statement, named by its label.
TEST(StatementExecution, PluginFaultsFailTheStatement) {
    // Wraps a frame's description as an `arrow` step of the script.
    auto arrow = [](Json spec) { return Json{{"arrow", std::move(spec)}}; };
    const Json result = {{"reply", "result"}};
    const Json end = {{"reply", "result_end"}};
    // One scripted `execute` and the error it must give. `message` is compared as the start of the
    // text after the location, so it may stop before details, as with `bad schema: `. Faults seen
    // by the host carry the default code.
    struct Case {
        const char* name;
        Json steps;
        std::string message;
        ErrorCode code = DiagnosticCode::query_failed;
    };
    // A proper result is `result`, one or more Arrow frames of one schema, then `result_end`. Most
    // cases break that order or content at one point. The last three let the plugin report an
    // error: its code and kind are kept, a missing code becomes `query_failed`, and a kind that
    // isn't known, such as `Refused`, becomes `internal`.
    const Case cases[] = {
        {"Arrow before result",
         {arrow({{"rows", 1}}), end},
         "sent `Arrow data` where an execute reply was expected"},
        {"truncated Arrow",
         {result, arrow({{"rows", 3}, {"truncate", 24}}), end},
         "sent invalid Arrow data: the stream ends inside a message"},
        {"bytes that aren't Arrow",
         {result, Json{{"garbage", "not arrow at all"}}, end},
         "sent invalid Arrow data: the stream ends inside a message"},
        {"a second result",
         {result, arrow({{"rows", 1}}), result, arrow({{"rows", 1}}), end},
         "sent `Result` where result data was expected"},
        {"an unknown reply in the data",
         {result, arrow({{"rows", 1}}), Json{{"reply", "ok"}}},
         "sent `Ok` where result data was expected"},
        {"result_end without a frame",
         {result, end},
         "broke the protocol: a result ended without any Arrow frame carrying its schema"},
        {"a later frame of another schema",
         {result, arrow({{"column", "a"}}), arrow({{"column", "b"}, {"rows", 2}}), end},
         "broke the protocol: Arrow frame 2 of the result has another schema than the first"},
        {"types nested too deeply",
         {result, arrow({{"nesting", 80}}), end},
         "sent invalid Arrow data: bad schema: "},
        {"exiting in the middle of the result",
         {result, arrow({{"rows", 1}}), Json{{"exit", 3}}},
         "exited unexpectedly (exit code: 3)"},
        {"an error with its own code and kind",
         {result,
          Json{
              {"reply", "error"}, {"message", "token expired"}, {"code", "chaos/expired"}, {"kind", "auth"}}},
         "token expired",
         PluginErrorCode{"chaos/expired", ErrorKind::auth}},
        {"an error without a code", {Json{{"reply", "error"}, {"message", "disk on fire"}}}, "disk on fire"},
        {"an error of an unknown kind",
         {Json{{"reply", "error"}, {"message", "no"}, {"code", "chaos/x"}, {"kind", "Refused"}}},
         "no",
         PluginErrorCode{"chaos/x", ErrorKind::internal}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new fixture and plugin, since a session that broke the protocol can't
        // be used for the next.
        BindingFixture fixture;
        fixture.add_chaos("db", Json{{"execute", c.steps}});
        auto failed = execute_queries(fixture.state, *fixture.connection("db"), 0, statement("SELECT 1"));
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error().code, c.code);
        // A plugin's own error is its message alone; the host's failures name the plugin.
        bool remote = c.steps.back().value("reply", "") == "error";
        auto opening = "target/compiled/sales/default/sales.sql:1: " +
                       std::string(remote ? "" : "plugin `kiv-source-chaos` ");
        EXPECT_TRUE(failed.error().message.starts_with(opening + c.message)) << failed.error().message;
        // Several cases fail after rows have already arrived, so this also shows that a partly
        // received result leaves neither an entry nor a file.
        EXPECT_TRUE(fixture.state.result_sets.empty());
        EXPECT_TRUE(testing::entries(spool_folder(fixture.state)).empty());
    }
}

// A spool file that can't be written doesn't stop the reading: the result is read to its end
// and the statement then fails with the write's error.
TEST(StatementExecution, SpoolFailureFailsAtTheEndOfTheResult) {
    BindingFixture fixture;
    // One row to a batch makes the result arrive in five pieces, so there is still data to read
    // after the write has failed.
    fixture.add_sqlite("db", Json{{"batch_rows", 1}});
    auto db = fixture.connection("db");
    // A folder under the very name of the spool file makes creating that file fail.
    std::filesystem::create_directories(spool_folder(fixture.state) / "0.arrow");
    auto failed =
        execute_queries(fixture.state, *db, 0,
                        statement("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c LIMIT 5) "
                                  "SELECT x FROM c"));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code, ErrorCode(DiagnosticCode::query_failed));
    EXPECT_EQ(failed.error().message, "target/compiled/sales/default/sales.sql:1: can't create `" +
                                          (spool_folder(fixture.state) / "0.arrow").string() +
                                          "`: Is a directory");
    // The session is still in step: the next statement runs.
    ASSERT_TRUE(execute_queries(fixture.state, *db, 1, statement("SELECT 1 AS one")));
    // Only the second statement counts; the failed one added no result set.
    EXPECT_EQ(fixture.state.result_sets.size(), 1u);
}

TEST(StatementExecution, SecretsInStatementsAndPluginLines) {
    BindingFixture fixture;
    secret_store().register_literal_values({"hunter2-secret"});
    // For each statement the plugin logs the SQL it received and then a fixed line holding the
    // secret, so two statements give four lines.
    fixture.add_chaos("db", Json{{"execute",
                                  {Json{{"log_sql", true}}, Json{{"log", "plain line hunter2-secret"}},
                                   Json{{"reply", "no_result"}}}}});
    auto db = fixture.connection("db");
    auto holding = statement("SET password = 'hunter2-secret'", false);
    // Only the first statement is marked as holding a secret. Its SQL is logged as `*****` as a
    // whole, while in the unmarked one just the known value is replaced.
    holding.holds_secret = true;
    ASSERT_TRUE(execute_queries(fixture.state, *db, 0, holding));
    ASSERT_TRUE(execute_queries(fixture.state, *db, 1, statement("SELECT 'hunter2-secret'", false)));
    // Ends the plugin before its lines are counted, because they arrive apart from the replies and
    // some could still be on their way.
    close_sessions(*fixture.state.pool);

    auto sql = fixture.events<run_events::SqlLog>();
    ASSERT_EQ(sql.size(), 2u);
    EXPECT_EQ(sql[0].sql, "*****");
    EXPECT_EQ(sql[1].sql, "SELECT '*****'");
    std::vector<std::string> lines;
    for (const auto& log : fixture.events<run_events::PluginLog>()) lines.push_back(log.line);
    ASSERT_EQ(lines.size(), 4u);
    // A line read while the request holding the secret runs is replaced by the notice; one that the
    // log reader takes only after the reply (stderr is read apart from the replies) is masked.
    const std::string notice = "source error details omitted because the request contains a masked secret";
    EXPECT_TRUE(lines[0] == notice || lines[0] == "running SET password = '*****'") << lines[0];
    EXPECT_TRUE(lines[1] == notice || lines[1] == "plain line *****") << lines[1];
    // The second statement isn't marked, so its lines are never replaced by the notice and have
    // one possible form.
    EXPECT_EQ(lines[2], "running SELECT '*****'");
    EXPECT_EQ(lines[3], "plain line *****");
}

// A plugin that ignores the cancel is ended by the stop's kill; the statement then fails at once
// instead of waiting for ever, and the next one isn't sent.
TEST(StatementExecution, PluginIgnoringCancelIsEndedByTheKill) {
    BindingFixture fixture;
    // The script logs a line, which tells the test that the statement has started, and then waits
    // for a cancel that it is set to ignore. It would never reach its reply.
    fixture.add_chaos(
        "db", Json{{"cancel", "ignore"},
                   {"execute",
                    {Json{{"log", "waiting"}}, Json{{"wait_cancel", true}}, Json{{"reply", "no_result"}}}}});
    auto db = fixture.connection("db");
    // Needs a thread of its own, since `execute_queries` blocks the test's thread until the plugin
    // is gone.
    std::jthread stopper([&] {
        // Waits until the statement is in flight.
        while (fixture.events<run_events::PluginLog>().empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // The stop is recorded before the plugin is ended, so by the time the first statement
        // fails the next one already finds the run stopped.
        fixture.request.stop.stop(StopReason::interrupted);
        // One plugin was running and was sent the cancel. As it ignores that, only the kill on the
        // next line ends the statement.
        EXPECT_EQ(cancel_running_plugins(), 1u);
        kill_running_plugins();
    });
    auto failed = execute_queries(fixture.state, *db, 0, statement("SELECT 1"));
    stopper.join();
    ASSERT_FALSE(failed);
    // The statement in flight reports the plugin's exit, not the cancellation; that is the error
    // of the next statement, which is refused before it is sent.
    EXPECT_EQ(failed.error().code, ErrorCode(DiagnosticCode::query_failed));
    EXPECT_TRUE(failed.error().message.starts_with(
        "target/compiled/sales/default/sales.sql:1: plugin `kiv-source-chaos` exited unexpectedly"))
        << failed.error().message;
    EXPECT_EQ(execute_queries(fixture.state, *db, 1, statement("SELECT 1")),
              run_failure(DiagnosticCode::run_cancelled, "the run was cancelled"));
}

// A grandchild that keeps the plugin's stderr open holds up neither the statement nor the end
// of the pool.
TEST(StatementExecution, GrandchildHoldingStderrHoldsNothingUp) {
    BindingFixture fixture;
    // The plugin starts a process that outlives it and then exits in the middle of a result.
    // Waiting for the end of stderr would therefore last as long as that process.
    fixture.add_chaos("db", Json{{"execute",
                                  {Json{{"grandchild", true}}, Json{{"reply", "result"}},
                                   Json{{"arrow", {{"rows", 1}}}}, Json{{"exit", 0}}}}});
    auto failed = execute_queries(fixture.state, *fixture.connection("db"), 0, statement("SELECT 1"));
    ASSERT_FALSE(failed);
    // An exit code of 0 is still an error here, because the result had not ended.
    EXPECT_EQ(failed.error().message,
              "target/compiled/sales/default/sales.sql:1: plugin `kiv-source-chaos` exited unexpectedly "
              "(exit code: 0)");
    // Ends the pool inside the test, so that a wait on the open stderr would show up here.
    fixture.state.pool.reset();
}

// A plugin that answers no `close` and never exits is killed when the pool closes it.
TEST(StatementExecution, PluginThatNeverExitsIsKilledAtClose) {
    BindingFixture fixture;
    fixture.add_chaos("db", Json{{"close", "hang"}, {"execute", {Json{{"reply", "no_result"}}}}});
    // The statement succeeds, so the plugin is alive and idle when it is asked to close.
    ASSERT_TRUE(execute_queries(fixture.state, *fixture.connection("db"), 0, statement("SELECT 1", false)));
    close_sessions(*fixture.state.pool);
    // Checked right after `close_sessions` returns: by then the hanging plugin must be gone, not
    // just told to go.
    EXPECT_TRUE(running_plugins().empty());
}

TEST(StatementExecution, GroupThousands) {
    // Covers no separator, the step from 999 to 1,000, a short first group, and the largest 64-bit
    // unsigned value.
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "0"},
        {999, "999"},
        {1000, "1,000"},
        {1234567, "1,234,567"},
        {18446744073709551615u, "18,446,744,073,709,551,615"}};
    for (auto [number, text] : cases) EXPECT_EQ(group_thousands(number), text);
}

}  // namespace
}  // namespace kiv
