/*
 * Runs whole Bindings through `run_binding` on SQLite source plugins and checks what they leave
 * behind. A test adds queries to its `RunFixture`, adjusts the request, the report or the binding
 * set, and calls `run()`, which prepares the state and passes it through the pipeline steps. The
 * outcome is then read from three places: the returned result, the prepared state with its pool
 * and result sets, and the events and files in the folders. The first test goes through
 * `record_run` instead, so that the run's own bookkeeping is covered too, and one test builds a
 * plan straight from a prepared state.
 */
#include <gtest/gtest.h>

#include "kiv-core/src/binding/binding_record.h"
#include "kiv-core/src/binding/build_binding_plan.h"
#include "kiv-core/src/binding/run_binding.h"
#include "kiv-core/src/render/render_connections.h"
#include "kiv-core/src/runs/run_folders.h"
#include "kiv-core/tests/binding_run/pipeline_fixture.h"

namespace kiv {
namespace {

namespace fs = std::filesystem;
using testing::Json;

// Starts with one SQLite connection, `db`, as the set's default profile, so a query that names no
// profile of its own runs there. Tests may replace or reset that default before they run.
struct RunFixture : testing::PipelineFixture {
    PipelineSteps steps;

    RunFixture() {
        steps.resolver = resolver;
        add_sqlite("db");
        binding.set.profile = "db";
    }
    // Prepares again on every call, so changes made to the binding or report between two runs take
    // effect. `state` then belongs to the latest run.
    RunResult<> run() { return run_binding(prepare(false), steps); }
    // Gives the bare file names in the order the result sets were recorded. A name carries its
    // statement's number, so `2.arrow` shows which statement made the tab.
    std::vector<std::string> spool_names() const {
        std::vector<std::string> names;
        for (const auto& result : state->result_sets) names.push_back(result.spool_path.filename().string());
        return names;
    }
    bool any_session_open() {
        for (const auto& [name, connection] : state->pool->pooled)
            if (connection->session) return true;
        return false;
    }
};

// Through the real SQLite plugin and the bookkeeping around the pipeline: the statements of
// both queries run on one session, numbered across the queries, spooled and recorded.
TEST(RunBinding, ManagedBindingRunsSpoolsRecordsAndBecomesCurrent) {
    RunFixture f;
    // `setup` makes no tab, so its `count(*)` result isn't spooled. Its temporary table is what
    // proves the shared session: `sales` could not insert into `t` from another one.
    f.add_query("setup",
                "create temp table t as select 1 as n union all select 2;\nselect count(*) as c from t",
                false);
    f.add_query("sales", "insert into t values (3);\nselect n from t order by n");
    f.prepare();
    BindingContext& context = *f.context;
    auto result = record_run(context, binding_pipeline(f.steps));
    ASSERT_EQ(result.status, RunStatus::success) << result.error.value_or("");
    // The three rows are 1 and 2 from `setup` and the 3 that `sales` inserts. The count read by
    // `setup` is in neither number.
    EXPECT_EQ(result.summary, "1 result set, 3 rows");
    EXPECT_EQ(read_current_run(context.binding_folder), context.run_id);
    auto text = testing::read_file(context.run_folder / "run_results.json");
    ASSERT_TRUE(text);
    auto results = Json::parse(*text);
    EXPECT_EQ(results["status"], "success");
    EXPECT_EQ(results["connections"], Json::array({"db"}));
    ASSERT_EQ(results["result_sets"].size(), 1u);
    EXPECT_EQ(results["result_sets"][0]["rows"], 3);
    // The spool only serves the run itself; a recorded run has no such folder left.
    EXPECT_FALSE(fs::exists(context.run_folder / ".spool"));
    EXPECT_EQ(testing::read_file(context.compiled_folder / "sales.sql"),
              "insert into t values (3);\nselect n from t order by n");
}

// A Binding takes the SQL its plan rendered rather than render the query again, as long as its
// query runs on a connection of the type that SQL was rendered for and the query's file still
// holds the text it was rendered from.
TEST(RunBinding, TakesThePlannedSqlWhereItsRenderWouldGiveTheSame) {
    RunFixture f;
    f.add_query("a", "select {{ 1 + 1 }} as x");
    // A dry run is enough here, since only the compiled file shows which SQL was taken.
    f.request.dry_run = true;
    // The plan is rendered for the target `dev` before any run, and its connections and SQL are
    // then handed to the runs below.
    f.project.load_run_context = RenderRequest{.target = "dev"};
    auto plan = std::make_shared<ResolvedConnections>(resolve_render_connections(
        f.project, f.report, f.binding.set, f.binding.set.vars, f.project.load_run_context));
    ASSERT_NE(plan->planned_sql, nullptr);
    EXPECT_EQ(*plan->planned_sql->queries[0].sql, "select 2 as x");
    // Told apart from what a render gives.
    auto planned = std::make_shared<PlannedSql>(*plan->planned_sql);
    planned->queries[0].sql = std::make_shared<const std::string>("select 'planned' as x");
    // Puts the plan on the binding's set and the same set into the report, so both agree, then
    // runs and returns the compiled text of `a`. It gives an empty string if the file is absent,
    // which fails the comparison.
    const auto compiled = [&] {
        f.binding.set.connections = plan;
        f.report.sets = {f.binding.set};
        auto ran = f.run();
        EXPECT_TRUE(ran) << ran.error().message;
        return testing::read_file(f.state->context.compiled_folder / "a.sql").value_or("");
    };
    plan->planned_sql = planned;
    EXPECT_EQ(compiled(), "select 'planned' as x");

    // The SQL is the same but is marked as rendered for `duckdb`, while `a` runs on `sqlite`. It
    // is therefore rendered again, and the marker text gives way to `select 2 as x`.
    auto elsewhere = std::make_shared<PlannedSql>(*planned);
    elsewhere->connection_type = "duckdb";
    plan->planned_sql = elsewhere;
    EXPECT_EQ(compiled(), "select 2 as x");

    // The matching plan is put back first, so that the changed file is the only reason left for a
    // new render. With the `duckdb` plan still in place this case would pass without testing the
    // file.
    plan->planned_sql = planned;
    testing::write_file(f.plugins.folder / "reports" / "a.sql", "select 3 as x");
    EXPECT_EQ(compiled(), "select 3 as x");
}

TEST(RunBinding, StatementNumbersRunAcrossQueries) {
    RunFixture f;
    f.add_query("a", "select 1 as x;\nselect 2 as x");
    f.add_query("b", "select 3 as x;\nselect 4 as x", true);
    // Only tabs are spooled; a tab query's statements before its last are not.
    f.binding.set.queries[0].tab = false;
    // `b` was added as a tab and is turned off here, so none of the four statements may leave a
    // spool file.
    f.binding.set.queries[1].tab = false;
    auto ran = f.run();
    ASSERT_TRUE(ran) << ran.error().message;
    EXPECT_TRUE(f.spool_names().empty());
    // Each statement is logged whether or not its result is spooled: two from `a` and two from
    // `b`.
    EXPECT_EQ(f.plugins.events<run_events::SqlLog>().size(), 4u);
}

TEST(RunBinding, TabsAreSpooledUnderTheirStatementNumbers) {
    RunFixture f;
    f.add_query("a", "select 1 as x;\nselect 2 as x", false);
    f.add_query("b", "select 3 as x");
    f.add_query("c", "select 4 as x");
    auto ran = f.run();
    ASSERT_TRUE(ran) << ran.error().message;
    // Numbers start at 0 and go on from one query to the next: `a` takes 0 and 1, `b` takes 2 and
    // `c` takes 3. Since `a` makes no tab, the first file is `2.arrow` rather than `0.arrow`.
    EXPECT_EQ(f.spool_names(), (std::vector<std::string>{"2.arrow", "3.arrow"}));
}

// A plugin that can't hold one session fails a Binding of two queries on one connection before
// anything runs; on two connections the same queries run.
TEST(RunBinding, SessionsAreCheckedBeforeTheFirstStatement) {
    RunFixture f;
    f.add_sqlite("plain", Json::object(), "sqlite_plain");
    f.add_sqlite("plain2", Json::object(), "sqlite_plain");
    // Both queries name no profile, so both fall to `plain` and the Binding has two statements on
    // one connection.
    f.binding.set.profile = "plain";
    f.add_query("a", "select 1 as x");
    f.add_query("b", "select 2 as x");
    auto ran = f.run();
    ASSERT_FALSE(ran);
    EXPECT_EQ(ran.error().message,
              "this Binding runs 2 statements on connection `plain`, but the `sqlite_plain` "
              "source plugin can't hold one session across them; nothing was run");
    // The empty log shows that not even the first query, which could have run alone, was sent.
    EXPECT_TRUE(f.plugins.events<run_events::SqlLog>().empty());

    // With one statement on each connection, nothing has to be held between statements and the
    // same plugin is good enough.
    f.binding.set.queries[1].profile = "plain2";
    // The report holds its own list of the queries, which has to name the new profile as well.
    f.report.queries = f.binding.set.queries;
    auto again = f.run();
    EXPECT_TRUE(again) << again.error().message;
}

// Both cases end before any statement runs, but with different codes: a missing variable is a
// failed run, while a query without a connection is an error in the report's YAML and names that
// file.
TEST(RunBinding, FailuresOfTheCommonStart) {
    {
        RunFixture f;
        f.report.var_schema["region"].required = true;
        f.add_query("a", "select 1");
        auto ran = f.run();
        ASSERT_FALSE(ran);
        EXPECT_EQ(ran.error().code, ErrorCode(DiagnosticCode::run_failed));
        EXPECT_EQ(ran.error().message, "required variable `region` is missing; pass --var region=VALUE");
        // The variables are checked before the pool is made, so there is no connection to clean up
        // after this failure.
        EXPECT_FALSE(f.state->pool);
    }
    {
        RunFixture f;
        // Takes away the default set by the fixture. The query names no profile either, so nothing
        // is left to choose a connection from.
        f.binding.set.profile.reset();
        f.add_query("a", "select 1");
        auto ran = f.run();
        ASSERT_FALSE(ran);
        EXPECT_EQ(ran.error().code, ErrorCode(DiagnosticCode::parse_failed));
        EXPECT_TRUE(
            ran.error().message.starts_with("reports/sales.yml: report `sales`: query `a` has no connection"))
            << ran.error().message;
    }
}

TEST(RunBinding, DestinationFailuresAreRenderFailures) {
    RunFixture f;
    f.add_query("a", "select 1 as x");
    // Stands in for the step that works out the destinations and fails with `run_failed`.
    f.steps.resolve_destinations = [](BindingState&) -> RunResult<> {
        return run_failure(DiagnosticCode::run_failed, "bad path");
    };
    auto ran = f.run();
    ASSERT_FALSE(ran);
    // The pipeline keeps the step's message but replaces its code with `render_failed`.
    EXPECT_EQ(ran.error(), (RunError{"bad path", DiagnosticCode::render_failed}));
}

// A dry run renders every query into the compiled folder and describes the Binding; it opens
// no session and spools nothing.
TEST(RunBinding, DryRunWritesThePlan) {
    RunFixture f;
    f.request.dry_run = true;
    f.binding.set.name = "eu";
    f.binding.set.schedules = {"nightly"};
    // The template calls `run_query` while it renders, so the compiled file must hold the value 5
    // and not the call.
    f.add_query("a", "select {{ run_query('select 5 as n').rows[0].n }} as x");
    f.add_query("b", "select 2 as y");
    f.binding.set.outputs.push_back(Output{.name = "book", .format = "csv"});
    // `ghost` is a profile the test never adds. The plan still lists such a destination, without a
    // kind and as not delivering, and the dry run succeeds.
    f.binding.set.outputs.back().destinations.push_back(Destination{.profile = "ghost"});
    // An output without a name takes the report's, which is why its file below is `sales.json` and
    // the named one is `book.csv`.
    f.binding.set.outputs.push_back(Output{.format = "json"});
    auto ran = f.run();
    ASSERT_TRUE(ran) << ran.error().message;
    EXPECT_EQ(testing::read_file(f.state->context.compiled_folder / "a.sql"), "select 5 as x");
    EXPECT_FALSE(fs::exists(spool_folder(*f.state)));
    auto compiled = f.plugins.events<run_events::Compiled>();
    // There is one event for the whole Binding, not one for each query.
    ASSERT_EQ(compiled.size(), 1u);
    const BindingPlan& plan = compiled[0].plan;
    EXPECT_EQ(plan.report, "sales");
    EXPECT_EQ(plan.set, "eu");
    EXPECT_EQ(plan.compiled,
              (std::vector<std::string>{"target/compiled/sales/eu/a.sql", "target/compiled/sales/eu/b.sql"}));
    EXPECT_EQ(plan.profile, "db");
    ASSERT_EQ(plan.queries.size(), 2u);
    EXPECT_EQ(plan.queries[0].connection, "db");
    EXPECT_EQ(plan.queries[0].type, "sqlite");
    EXPECT_EQ(plan.queries[0].target, "dev");
    EXPECT_EQ(plan.target, "dev");
    ASSERT_EQ(plan.outputs.size(), 2u);
    // The path holds the literal text `<run id>`, not the id of a real run.
    EXPECT_EQ(plan.outputs[0].output, "target/run/sales/eu/runs/<run id>/book.csv");
    ASSERT_EQ(plan.outputs[0].destinations.size(), 1u);
    EXPECT_EQ(plan.outputs[0].destinations[0].kind, std::nullopt);
    EXPECT_FALSE(plan.outputs[0].destinations[0].delivers);
    EXPECT_EQ(plan.outputs[1].output, "target/run/sales/eu/runs/<run id>/sales.json");
    EXPECT_EQ(plan.schedules, (std::vector<std::string>{"nightly"}));
}

// Calls `build_binding_plan` directly on a prepared state, so that the resolved connections can be
// set by hand to something a run would not reach.
TEST(RunBinding, PlanOfABindingWithoutOutputsOrKnownConnections) {
    RunFixture f;
    f.add_query("a", "select 1");
    BindingState& state = f.prepare();
    state.resolved_connections = ResolvedConnections{};
    state.resolved_connections->queries.push_back(ResolvedQuery{.name = "a", .connection = "ghost"});
    auto plan = build_binding_plan(state);
    ASSERT_EQ(plan.queries.size(), 1u);
    EXPECT_EQ(plan.queries[0].connection, "ghost");
    // A connection that can't be looked up keeps its name and gets an empty type; the plan is
    // still built.
    EXPECT_EQ(plan.queries[0].type, "");
    EXPECT_TRUE(plan.outputs.empty());
}

// An unmanaged report runs only reading statements and temporary tables, on read-only sessions
// except where it makes a temporary table.
TEST(RunBinding, UnmanagedReportsReadingRule) {
    {
        RunFixture f;
        f.report.managed = false;
        // The insert stands on the third line of the file, after the `select` and a blank line,
        // and the error must point there.
        f.add_query("a", "select 1;\n\ninsert into t values (1)", false);
        auto ran = f.run();
        ASSERT_FALSE(ran);
        EXPECT_TRUE(ran.error().message.starts_with("reports/a.sql:3: unmanaged report `sales` may only run"))
            << ran.error().message;
        // The leading `select` is allowed, yet it isn't sent either: all statements are checked
        // before the first one runs.
        EXPECT_TRUE(f.plugins.events<run_events::SqlLog>().empty());
        // The warning is given even though the run then fails.
        auto warnings = f.plugins.events<run_events::Warning>();
        ASSERT_FALSE(warnings.empty());
        EXPECT_EQ(warnings[0].message,
                  "`sales` is an unmanaged report (reports/sales.yml): for quick tests only — "
                  "add a YAML to make it a managed report");
    }
    {
        RunFixture f;
        f.report.managed = false;
        f.add_sqlite("other");
        testing::write_file(f.plugins.folder / "other.db", "");  // read-only opens need the file
        f.add_query("a", "create temp table t as select 1 as n;\nselect n from t");
        f.add_query("b", "select 2 as m").profile = "other";
        f.report.queries = f.binding.set.queries;
        auto ran = f.run();
        ASSERT_TRUE(ran) << ran.error().message;
        // The modes are chosen for each connection. `db` makes a temporary table and stays
        // writable, while `other` only reads.
        EXPECT_FALSE(f.state->pool->pooled.at("db")->read_only_in_force);
        EXPECT_TRUE(f.state->pool->pooled.at("other")->read_only_in_force);
        // The `create` takes number 0, so the two tabs are numbers 1 and 2, counted across both
        // connections.
        EXPECT_EQ(f.spool_names(), (std::vector<std::string>{"1.arrow", "2.arrow"}));
    }
}

// A check runs nothing: the statements go to the source plugin's check, and a failing one is
// the Binding's error.
TEST(RunBinding, ACheckChecksTheStatementsWithoutRunningThem) {
    RunFixture f;
    f.request.check = true;
    // The second statement reads a table that only the first one makes, and the check must still
    // accept it.
    f.add_query("a", "create temp table t as select 1 as n;\nselect n from t", false);
    auto ran = f.run();
    ASSERT_TRUE(ran) << ran.error().message;
    EXPECT_FALSE(fs::exists(spool_folder(*f.state)));

    // Uses a fresh fixture, so the failing check shares nothing with the passing one.
    RunFixture broken;
    broken.request.check = true;
    broken.add_query("a", "select * from no_such_table");
    auto failed = broken.run();
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().message.find("no_such_table"), std::string::npos) << failed.error().message;
}

}  // namespace
}  // namespace kiv
