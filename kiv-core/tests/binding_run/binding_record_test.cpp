/*
 * Checks what record_run does around a binding's pipeline: the lock, the run folder and its
 * `run_results.json`, the choice of the current run, the removal of old runs and the returned
 * result. RecordFixture::run builds a context from the planned report and the request, hands it to
 * record_run with a pipeline, and returns the result, the events and the run id. Only the first
 * case runs SQL; the others pass a small lambda that returns, fails or fills the state. Runs on
 * the same fixture share a target folder, which is how some cases build up a history.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "kiv-core/src/binding/binding_record.h"
#include "kiv-core/src/binding/statement_execution.h"
#include "kiv-core/src/project/project.h"
#include "kiv-core/src/project/report.h"
#include "kiv-core/src/run/run_plan.h"
#include "kiv-core/src/runs/holder.h"
#include "kiv-core/src/runs/host_name.h"
#include "kiv-core/src/runs/run_folders.h"
#include "kiv-core/tests/binding_run/binding_fixture.h"

namespace kiv {
namespace {

namespace fs = std::filesystem;
using testing::Json;
using testing::statement;

// A report `sales` planned with or without a Set, run into a fresh target folder.
struct RecordFixture {
    // Lends its folder, profiles and pool. Its own context and state aren't those of the run,
    // since record_run passes the pipeline a state of its own.
    testing::BindingFixture plugins;
    Project project;
    Report report;
    PlannedBinding binding;
    // This is the request the run sees; `plugins.request` belongs to the other context and has no
    // effect on it.
    RunRequest request;
    std::vector<ScheduleDecl> schedules;
    fs::path target;

    explicit RecordFixture(std::optional<std::string> set = std::nullopt) {
        project.project_folder = plugins.folder.path();
        target = plugins.folder / "target";
        report.name = "sales";
        Query query;
        query.name = "sales";
        report.queries = {query};
        // Points into this object, so the fixture must stay in place once constructed.
        binding.report = &report;
        binding.set.name = std::move(set);
        binding.set.queries = report.queries;
        binding.set.vars = Json{{"region", "eu"}};
        plugins.add_sqlite("db");
    }

    fs::path binding_folder() const {
        // Without a Set the path ends in `run/sales/default`, and with the Set `eu` in
        // `run/sales/eu`.
        return target / "run" / "sales" / binding.set.name.value_or("default");
    }

    struct Ran {
        BindingResult result;
        std::vector<RunEvent> events;
        std::string run_id;
    };

    Ran run(const BindingPipeline& pipeline) {
        // The receiver is never read, but it keeps the channel's other end alive until the run is
        // over; the events are taken from the buffer.
        auto [sender, receiver] = make_event_channel();
        RunEventSink sink{std::move(sender), std::make_shared<EventBuffer>()};
        auto context =
            make_binding_context(project, report, binding, request, sink, RunShared{target, nullptr},
                                 declared_schedule(schedules, request.schedule));
        auto result = record_run(context, pipeline);
        // The run id is read from the context, so a test has it whatever the outcome was.
        return Ran{std::move(result), std::move(sink.buffer->events), context.run_id};
    }

    // A pipeline that runs the SQL as the query's one statement on the SQLite connection.
    BindingPipeline running(std::string sql) {
        // The SQL is captured by value but the fixture by address, so the pipeline may be called
        // only while the fixture lives. The pool made by `plugins` is put on the run's own state,
        // and the spool folder is created before the query executes.
        return [this, sql](BindingState& state) -> RunResult<> {
            state.pool = plugins.make_pool();
            std::filesystem::create_directories(spool_folder(state));
            auto db = resolve_connection(*state.pool, "db");
            return execute_queries(state, **db, 0, statement(sql));
        };
    }

    // A run without a results file gives nullopt, while a file that isn't valid JSON throws from
    // the parse.
    std::optional<Json> results_of(const std::string& run_id) const {
        auto text = testing::read_file(binding_folder() / "runs" / run_id / "run_results.json");
        if (!text) return std::nullopt;
        return Json::parse(*text);
    }
};

// Works on the list of a finished run, so unlike BindingFixture::events it takes no lock.
template <typename Kind>
std::vector<Kind> events_of(const std::vector<RunEvent>& events) {
    std::vector<Kind> found;
    for (const auto& event : events)
        if (const auto* kind = std::get_if<Kind>(&event.value)) found.push_back(*kind);
    return found;
}

std::vector<std::string> warnings(const std::vector<RunEvent>& events) {
    std::vector<std::string> texts;
    for (const auto& warning : events_of<run_events::Warning>(events)) texts.push_back(warning.message);
    return texts;
}

TEST(BindingRecord, ManagedRunRecordsItsResultsAndBecomesCurrent) {
    RecordFixture fixture;
    // UNION ALL makes this a single statement with three rows, hence one result set and 3 rows in
    // the summary.
    auto ran = fixture.run(
        fixture.running("SELECT 1 AS n, 'x' AS s UNION ALL SELECT 2, 'y' UNION ALL SELECT 3, 'z'"));
    EXPECT_EQ(ran.result.status, RunStatus::success) << ran.result.error.value_or("");
    EXPECT_EQ(ran.result.binding, "default");
    EXPECT_EQ(ran.result.set, std::nullopt);
    EXPECT_EQ(ran.result.summary, "1 result set, 3 rows");
    EXPECT_EQ(ran.result.vars, (Json{{"region", "eu"}}));

    auto run_folder = fixture.binding_folder() / "runs" / ran.run_id;
    auto logs = events_of<run_events::RunLog>(ran.events);
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].path, (run_folder / "kiv.log").string());
    EXPECT_EQ(read_current_run(fixture.binding_folder()), ran.run_id);
    // The spool and the lock last only as long as the run. A lock left behind could make the next
    // run fail with `run_in_progress`.
    EXPECT_FALSE(fs::exists(run_folder / ".spool"));
    EXPECT_FALSE(fs::exists(fixture.binding_folder() / "lock"));

    auto results = fixture.results_of(ran.run_id);
    ASSERT_TRUE(results);
    EXPECT_EQ((*results)["run_id"], ran.run_id);
    // An absent Set is stored as null, while `binding` gets the fallback name `default`.
    EXPECT_EQ((*results)["set"], nullptr);
    EXPECT_EQ((*results)["binding"], "default");
    EXPECT_EQ((*results)["status"], "success");
    EXPECT_EQ((*results)["error"], nullptr);
    EXPECT_EQ((*results)["vars"], (Json{{"region", "eu"}}));
    EXPECT_EQ((*results)["timezone"], "UTC");
    EXPECT_EQ(
        (*results)["result_sets"],
        Json::parse(
            R"([{"name": "", "query": "sales", "connection": "db", "rows": 3, "columns": ["n", "s"]}])"));
    EXPECT_EQ(events_of<run_events::BindingVars>(ran.events).size(), 1u);
}

// A schedule's variables are laid over the Binding's, and its time zone dates the run.
TEST(BindingRecord, ScheduleVariablesAndTimeZone) {
    RecordFixture fixture;
    // `region` goes from `eu` to the schedule's `us`, `size` from the number 3 to the request's
    // text `9`, and `late` is added by the schedule. `other` comes first in the list with its own
    // region and zone, so choosing by position instead of by name would show.
    fixture.binding.set.vars = Json{{"region", "eu"}, {"size", 3}};
    fixture.schedules = {
        ScheduleDecl{"other", Json{{"region", "uk"}}, "Europe/London"},
        ScheduleDecl{"nightly", Json{{"region", "us"}, {"late", true}}, "Pacific/Kiritimati"}};
    fixture.request.schedule = "nightly";
    fixture.request.vars = {{"size", "9"}};
    // 2026-05-01T12:00:00Z is already 2 May on Kiritimati (UTC+14).
    fixture.request.scheduled_at =
        dates::UtcInstant(std::chrono::sys_days(std::chrono::year(2026) / 5 / 1) + std::chrono::hours(12));
    auto ran = fixture.run([](BindingState&) -> RunResult<> { return {}; });
    EXPECT_EQ(ran.result.timezone, "Pacific/Kiritimati");
    EXPECT_EQ(ran.result.vars, (Json{{"region", "us"}, {"size", "9"}, {"late", true}}));
    // Only the schedule's own layer is kept here, so `size` is absent.
    EXPECT_EQ(ran.result.schedule_vars, (Json{{"region", "us"}, {"late", true}}));
    EXPECT_EQ(fixture.results_of(ran.run_id).value()["run_date"], "2026-05-02");
}

// A time zone that isn't one fails the Binding rather than dating it in UTC.
TEST(BindingRecord, UnknownTimeZoneFailsTheBinding) {
    RecordFixture fixture;
    fixture.report.timezone = "Mars/Olympus";
    // Stays false if the zone is rejected before the pipeline is called, and so before any query
    // could run.
    bool ran_pipeline = false;
    auto ran = fixture.run([&](BindingState&) -> RunResult<> {
        ran_pipeline = true;
        return {};
    });
    EXPECT_FALSE(ran_pipeline);
    EXPECT_EQ(ran.result.status, RunStatus::error);
    EXPECT_EQ(ran.result.error,
              "`Mars/Olympus` isn't a timezone; use an IANA name such as `UTC` or `Australia/Sydney`");
}

TEST(BindingRecord, DryRunsAndChecksKeepNoRecords) {
    for (bool check : {false, true}) {
        RecordFixture fixture("eu");
        // Exactly one of the two flags is set in each round.
        fixture.request.dry_run = !check;
        fixture.request.check = check;
        fs::path spool;
        auto ran = fixture.run([&](BindingState& state) -> RunResult<> {
            // The pipeline is still called in both modes, so the path can be taken from its state.
            // It holds the literal text `<run id>`, and the checks below show that no such folder
            // is made.
            spool = spool_folder(state);
            return {};
        });
        EXPECT_EQ(ran.result.status, check ? RunStatus::checked : RunStatus::dry_run);
        EXPECT_EQ(ran.run_id, "<run id>");
        EXPECT_EQ(spool, fixture.target / "run/sales/eu/runs/<run id>/.spool");
        EXPECT_FALSE(fs::exists(fixture.binding_folder()));
        EXPECT_FALSE(fs::exists(fixture.binding_folder() / "lock"));
        EXPECT_FALSE(fs::exists(fixture.binding_folder() / "current"));
        EXPECT_TRUE(events_of<run_events::RunLog>(ran.events).empty());
        EXPECT_EQ(events_of<run_events::BindingVars>(ran.events).size(), 1u);
    }
}

TEST(BindingRecord, HeldLockChangesNothing) {
    for (std::optional<std::string> set : {std::optional<std::string>(), std::optional<std::string>("eu")}) {
        RecordFixture fixture(set);
        fs::create_directories(fixture.binding_folder());
        // The holder names this host and the test's own process, which is certainly alive, so the
        // lock stands for a run still in progress.
        Holder holder{"20260101T000000Z-live", run_host_name(), static_cast<std::uint32_t>(::getpid()),
                      "2026-01-01T00:00:00Z"};
        testing::write_file(fixture.binding_folder() / "lock", holder_text(holder));
        bool ran_pipeline = false;
        auto ran = fixture.run([&](BindingState&) -> RunResult<> {
            ran_pipeline = true;
            return {};
        });
        EXPECT_FALSE(ran_pipeline);
        EXPECT_EQ(ran.result.status, RunStatus::error);
        EXPECT_EQ(ran.result.error_code, ErrorCode(DiagnosticCode::run_in_progress));
        // A Set shows up in both texts, because each Set has its own folder and lock and the
        // unlock command has to say which one is meant.
        std::string label = set ? "sales (Set eu)" : "sales";
        std::string hint = set ? "kiv unlock sales --binding eu" : "kiv unlock sales";
        EXPECT_EQ(ran.result.error,
                  fmt::format("{} is already running ({}); this run changed nothing. Wait for it, "
                              "or if it's gone, `{}`",
                              label, describe_lock_holder(holder), hint));
        // The binding folder exists only because the test made it for the lock; the refused run
        // adds neither a run folder nor a log.
        EXPECT_FALSE(fs::exists(fixture.binding_folder() / "runs"));
        EXPECT_TRUE(events_of<run_events::RunLog>(ran.events).empty());
    }
}

TEST(BindingRecord, ARunForALaterInstantStaysCurrent) {
    RecordFixture fixture;
    // More than the five runs made below, so pruning doesn't take a record that is read or
    // rewritten later.
    fixture.request.keep_runs = 10;
    auto at = [](int hour) {
        return dates::UtcInstant(std::chrono::sys_days(std::chrono::year(2026) / 5 / 1) +
                                 std::chrono::hours(hour));
    };
    auto nothing = [](BindingState&) -> RunResult<> { return {}; };
    // The 06:00 run goes first and the 05:00 run second, so the order of execution and the order
    // of instants disagree, and the instant decides.
    fixture.request.scheduled_at = at(6);
    auto later = fixture.run(nothing);
    fixture.request.scheduled_at = at(5);
    auto earlier = fixture.run(nothing);
    // Being older isn't a failure: the run succeeds and keeps its files, and only a warning tells
    // that it didn't become current.
    ASSERT_EQ(earlier.result.status, RunStatus::success) << earlier.result.error.value_or("");
    EXPECT_EQ(read_current_run(fixture.binding_folder()), later.run_id);
    EXPECT_EQ(warnings(earlier.events),
              std::vector<std::string>{
                  fmt::format("sales: a run for a later instant is current, so this one doesn't "
                              "replace it; its files are in target/run/sales/default/runs/{}",
                              earlier.run_id)});
    EXPECT_EQ(fixture.results_of(earlier.run_id).value()["scheduled_at"], "2026-05-01T05:00:00Z");
    // On a tie the newer run takes over, so repeating a run for the same instant replaces the
    // earlier one.
    fixture.request.scheduled_at = at(6);
    auto equal = fixture.run(nothing);
    EXPECT_EQ(read_current_run(fixture.binding_folder()), equal.run_id);

    // A current run without `scheduled_at` is compared by its `started_at`: now is later than 06:00.
    auto record = fixture.results_of(equal.run_id).value();
    record.erase("scheduled_at");
    testing::write_file(fixture.binding_folder() / "runs" / equal.run_id / "run_results.json", record.dump());
    // 07:00 would beat the erased 06:00, so the old run staying current shows that another time
    // was used in its place.
    fixture.request.scheduled_at = at(7);
    fixture.run(nothing);
    EXPECT_EQ(read_current_run(fixture.binding_folder()), equal.run_id);

    // A `scheduled_at` that isn't an instant doesn't hold the current place.
    record["scheduled_at"] = "2099-01-01";
    testing::write_file(fixture.binding_folder() / "runs" / equal.run_id / "run_results.json", record.dump());
    auto after_bad = fixture.run(nothing);
    EXPECT_EQ(read_current_run(fixture.binding_folder()), after_bad.run_id);
}

TEST(BindingRecord, FailuresAfterAStopBecomeTheStop) {
    // `error` is what the pipeline returns and `stop` what was requested before the run began; the
    // other two are what must be recorded.
    struct Case {
        RunError error;
        std::optional<StopReason> stop;
        RunStatus status;
        RunError recorded;
    };
    const RunError sql_failed{"reports/sales.sql:1: no such table: x", DiagnosticCode::query_failed};
    const RunError cancelled{"the run was cancelled", DiagnosticCode::run_cancelled};
    // After a stop, the status and code follow the stop's reason and the failure's message is kept
    // behind a prefix, as in `the run timed out: token`. An error that already says the run was
    // cancelled stays as it is even when the reason was a time-out, so it doesn't get a second
    // prefix.
    const Case cases[] = {
        {sql_failed, std::nullopt, RunStatus::error, sql_failed},
        {sql_failed,
         StopReason::interrupted,
         RunStatus::cancelled,
         {"the run was cancelled: reports/sales.sql:1: no such table: x", DiagnosticCode::run_cancelled}},
        {RunError{"token", PluginErrorCode{"chaos/x", ErrorKind::auth}},
         StopReason::timed_out,
         RunStatus::timed_out,
         {"the run timed out: token", DiagnosticCode::run_timed_out}},
        {cancelled, StopReason::timed_out, RunStatus::cancelled, cancelled},
    };
    for (const auto& c : cases) {
        RecordFixture fixture;
        // The stop is requested before the run, yet the pipeline is still called: its error is
        // what gets reworded.
        if (c.stop) fixture.request.stop.stop(*c.stop);
        auto ran = fixture.run([&](BindingState&) -> RunResult<> { return std::unexpected(c.error); });
        EXPECT_EQ(ran.result.status, c.status);
        EXPECT_EQ(ran.result.error, c.recorded.message);
        EXPECT_EQ(ran.result.error_code, c.recorded.code);
        auto results = fixture.results_of(ran.run_id).value();
        EXPECT_EQ(results["error"], c.recorded.message);
        // Stored by name. A plugin's own code, such as `chaos/x`, has given way to the stop's code
        // by then.
        EXPECT_EQ(results["error_code"], std::string(error_code_name(c.recorded.code)));
    }
}

TEST(BindingRecord, OutputsSummaryAndPruning) {
    RecordFixture fixture;
    Output file_output;
    file_output.name = "book";
    file_output.format = "xlsx";
    // The pipeline writes to `book` and leaves the second, unnamed output without a status, so the
    // record shows what is filled in for it.
    fixture.binding.set.outputs = {file_output, Output{}};
    fixture.request.keep_runs = 1;
    auto file = fixture.plugins.folder / "report.xlsx";
    // Five bytes, which return as `size` 5 in the recorded output.
    testing::write_file(file, "12345");
    auto with_outputs = [&](bool fail) {
        // `fail` is captured by value because the parameter is gone by the time the returned
        // pipeline runs; the rest outlives it.
        return [&, fail](BindingState& state) -> RunResult<> {
            // 1 + 2 + 1000 gives the `1,003 rows` of the summary.
            for (std::uint64_t rows : {1, 2, 1000})
                state.result_sets.push_back(SpooledResultSet{"sales", "db", {}, nullptr, rows});
            state.outputs[0].files.push_back(WrittenOutputFile{file, std::nullopt});
            state.outputs[0].status = OutputStatus::kept;
            if (fail) return std::unexpected(RunError{"boom", DiagnosticCode::run_failed});
            return {};
        };
    };
    auto first = fixture.run(with_outputs(false));
    EXPECT_EQ(first.result.summary, "3 result sets, 1,003 rows → report.xlsx");
    auto results = fixture.results_of(first.run_id).value();
    EXPECT_EQ(results["outputs"],
              Json::parse(R"([{"path": "report.xlsx", "size": 5, "delivered_to": null, "output": "book"}])"));
    EXPECT_EQ(results["output_results"][0]["queries"], Json::parse(R"(["sales"])"));
    EXPECT_EQ(results["output_results"][0]["status"], "kept");
    // With no status from the pipeline, the output is recorded as `kept` after a success and as
    // `failed` after the error further down.
    EXPECT_EQ(results["output_results"][1]["status"], "kept");

    // An older run than the one kept goes.
    const std::string old = "20200101T000000Z-abcd";
    fs::create_directories(fixture.binding_folder() / "runs" / old);
    // This run fails and still prunes. With `keep_runs` at 1, the folder whose id begins in 2020
    // is the oldest and the first to go.
    auto second = fixture.run(with_outputs(true));
    EXPECT_EQ(fixture.results_of(second.run_id).value()["output_results"][1]["status"], "failed");
    std::vector<std::string> removed;
    for (const auto& step : events_of<run_events::Step>(second.events))
        if (step.verb == "Removed") removed.push_back(step.message);
    // Only the first removal is checked, as the limit of one may remove other runs as well. The
    // assertion must stop the test on an empty list, because the next line reads its first
    // element.
    ASSERT_FALSE(removed.empty());
    EXPECT_EQ(removed[0], "run " + old);
    EXPECT_FALSE(fs::exists(fixture.binding_folder() / "runs" / old));
}

}  // namespace
}  // namespace kiv
