/*
 * Checks the way from a RunRequest to finished Bindings: resolve_sets picks the Sets of one
 * report, plan_run gathers them into a RunPlan, resolve_binding_profiles finds the profiles they
 * use, and start_run announces the plan and runs it. The tests build on Fixture, an in-memory
 * project whose selector and connection services are small lambdas, so no database or destination
 * is needed. RecordingReporter keeps each event as a line of text, which lets a test compare the
 * order of events. Errors of the run as a whole are read from RunOutcome::error, those of a single
 * report from RunOutcome::results.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "kiv-core/src/project/profile_lookup.h"
#include "kiv-core/src/project/project.h"
#include "kiv-core/src/run/run_plan.h"
#include "kiv-core/src/run/run_request.h"
#include "kiv-core/src/run/start_run.h"
#include "kiv-core/tests/recording_reporter.h"
#include "kiv-core/tests/temp_folder.h"

namespace kiv {
namespace {

using Json = nlohmann::ordered_json;
using testing::RecordingReporter;

// Without a name this makes the Set of a report that declares none; without a profile the Set
// names none of its own.
Set set_named(std::optional<std::string> name, std::optional<std::string> profile = std::nullopt,
              std::vector<std::string> schedules = {}) {
    Set set;
    set.name = std::move(name);
    set.profile = std::move(profile);
    set.schedules = std::move(schedules);
    return set;
}

// The base binding carries profile `wh` and two vars, which show up later where a Set adds to them
// or replaces them.
Report report_with(std::string name, std::vector<Set> sets, bool declares_sets = true) {
    Report report;
    report.name = std::move(name);
    report.base_binding = set_named(std::nullopt, "wh");
    report.base_binding.vars = {{"region", "all"}, {"limit", 5}};
    report.sets = std::move(sets);
    report.declares_sets = declares_sets;
    // A report that declares no Sets still holds one nameless Set, a copy of its base binding.
    // Tests rely on it when they index `sets[0]` of `stock`.
    if (!declares_sets && report.sets.empty()) report.sets.push_back(report.base_binding);
    return report;
}

// A project in a fresh folder: `daily` (one Set), `sales` (Sets `eu` and `us`), `stock` (no
// Sets), on connection `wh` and the destination `share`.
struct Fixture {
    testing::TempFolder folder;
    Project project;
    PlanServices services;

    Fixture() {
        project.target_folder.path = folder / "target";
        project.target.name = "prod";
        project.profiles.target = project.target;
        // `wh` and `share` have an entry for `prod`, the target of the project. The profiles `wh2`
        // and `wh3` named below have no connection here, so a test that needs one has to add it.
        project.profiles.connections["wh"].targets["prod"] = ProfileTarget{"postgres", Json::object()};
        project.profiles.destinations["share"].targets["prod"] = ProfileTarget{"filecopy", Json::object()};
        project.reports.push_back(report_with("daily", {set_named("main", std::nullopt, {"morning"})}));
        project.reports.push_back(
            report_with("sales", {set_named("eu", std::nullopt, {"morning"}), set_named("us", "wh2")}));
        project.reports.push_back(report_with("stock", {}, false));
        // This Set belongs to the project and not to a report. It can still be chosen by name with
        // `--set apac`.
        project.sets["apac"] = SetDecl{.name = "apac",
                                       .file = "sets.yml",
                                       .line = 3,
                                       .profile = "wh3",
                                       .vars = {{"region", "apac"}, {"currency", "AUD"}}};
        services.schedules = {{"morning", {{"window", "1d"}}}, {"evening", {}}};
        // The lambda captures `this`, so a Fixture must stay where it was built; copying it would
        // leave the service reading the first object. The pointers it returns go into
        // `project.reports`, which must not grow while they are in use.
        services.resolve_selector =
            [this](std::string_view selector) -> base::Result<std::vector<const Report*>> {
            std::vector<const Report*> found;
            for (const Report& report : project.reports)
                if (report.name == selector) found.push_back(&report);
            // `nothing` stands for a selector that is valid but matches no report: an empty list
            // and no error. Any other unmatched name fails in the check below, so tests can tell
            // the two cases apart.
            if (selector == "nothing") return found;
            if (found.empty())
                return base::fail(
                    fmt::format("selector `{}` matches no report name, tag or folder", selector));
            return found;
        };
        // Each query of the report runs on the Set's profile; every output delivers to `share`.
        services.resolve_render_connections = [](const Report&, const Set& set, const Json&,
                                                 const ConnectionRenderContext&) {
            RenderConnections connections;
            // The same profile twice, as for a report with two queries, so that users of the list
            // have duplicates to deal with.
            connections.query_connections = {set.profile, set.profile};
            connections.destination_profiles = {std::string("share"), std::nullopt, std::string("local")};
            return connections;
        };
    }
};

std::vector<std::string> names_of(const std::vector<Set>& sets) {
    std::vector<std::string> names;
    for (const Set& set : sets) names.push_back(set.name.value_or("(none)"));
    return names;
}

// Writes each planned Binding as `report/set`, or as the report alone when its Set has no name, in
// plan order.
std::vector<std::string> planned(const RunPlan& plan) {
    std::vector<std::string> names;
    for (const PlannedBinding& binding : plan.bindings)
        names.push_back(binding.report->name + (binding.set.name ? "/" + *binding.set.name : ""));
    return names;
}

TEST(ResolveSets, Table) {
    Fixture f;
    Report& sales = f.project.reports[1];
    Report& stock = f.project.reports[2];
    struct Case {
        const char* name;
        const Report* report;
        std::optional<std::string> set;
        std::optional<std::string> report_default;
        std::optional<std::string> project_default;
        std::vector<std::string> expected;
    };
    // The rows follow the order of precedence. `--set` comes first, then the report's
    // `default_set`, then the project's: with `us` on the report and `eu` on the project, `us` is
    // chosen. A report with a single Set uses it even though the project's default names another.
    // A report default that matches no Set gives an empty list, which is a success and not an
    // error.
    const std::vector<Case> cases = {
        {"--set all", &sales, "all", {}, {}, {"eu", "us"}},
        {"--set names a declared Set", &sales, "us", {}, {}, {"us"}},
        {"--set names no Set", &sales, "apac", {}, {}, {"apac"}},
        {"the report's default_set", &sales, {}, "us", "eu", {"us"}},
        {"the project's default_set", &sales, {}, {}, "eu", {"eu"}},
        {"the report's default_set naming no Set", &sales, {}, "uk", {}, {}},
        {"a report without sets:", &stock, {}, {}, "eu", {"(none)"}},
        {"the only Set", &f.project.reports[0], {}, {}, "eu", {"main"}},
    };
    for (const Case& c : cases) {
        // The rows share one project, so both defaults are assigned for each row, and an empty
        // optional clears what the row before had set.
        sales.default_set = c.report_default;
        f.project.default_set = c.project_default;
        RunRequest request;
        request.set = c.set;
        RecordingReporter reporter;
        auto sets = resolve_sets(f.project, *c.report, request, reporter);
        ASSERT_TRUE(sets) << c.name << ": " << sets.error().message;
        EXPECT_EQ(names_of(*sets), c.expected) << c.name;
    }
}

TEST(ResolveSets, ASetOfTheSetsFileLendsItsProfileAndVars) {
    Fixture f;
    RunRequest request;
    request.set = "apac";
    RecordingReporter reporter;
    // The Set is copied out of the temporary result within this statement; a reference into it
    // would dangle afterwards.
    const Set set = resolve_sets(f.project, f.project.reports[1], request, reporter)->front();
    EXPECT_EQ(set.profile, "wh3");
    EXPECT_EQ(set.profile_origin->label, "`profile` of Set `apac`");
    // The vars of `apac` are laid over those of the base binding: `region` changes from `all` to
    // `apac` in its old place, `limit` stays 5, and the new `currency` goes to the end.
    EXPECT_EQ(set.vars.dump(), R"({"region":"apac","limit":5,"currency":"AUD"})");

    const auto overridden = resolve_sets(f.project, f.project.reports[1],
                                         RunRequest{.set = "all", .profile = "override"}, reporter);
    // `--profile` replaces the profile of both Sets, including `us`, which names `wh2` itself, and
    // the origin label changes with it.
    for (const Set& each : overridden.value()) {
        EXPECT_EQ(each.profile, "override");
        EXPECT_EQ(each.profile_origin->label, "`--profile`");
    }
}

TEST(ResolveSets, SeveralSetsAndNoChoice) {
    Fixture f;
    const Report& sales = f.project.reports[1];
    RecordingReporter reporter;
    // Without `interactive` set, an ambiguous report is an error that lists the Sets and the ways
    // to choose one.
    EXPECT_EQ(resolve_sets(f.project, sales, RunRequest{}, reporter).error().message,
              "report `sales` has several Sets (eu, us) and no `default_set`; declare `default_set:` or pass "
              "`--set <name>` or `--set all`");
    RunRequest interactive;
    interactive.interactive = true;
    struct Case {
        SetChoice answer;
        std::vector<std::string> expected;
    };
    // The answers the reporter can give: both Sets, one by name, or a name the report doesn't
    // have. The last yields no Sets but still succeeds, since `.value()` is read for each row.
    const std::vector<Case> cases = {
        {AllSets{}, {"eu", "us"}}, {std::string("us"), {"us"}}, {std::string("uk"), {}}};
    for (const Case& c : cases) {
        reporter.choice = c.answer;
        EXPECT_EQ(names_of(resolve_sets(f.project, sales, interactive, reporter).value()), c.expected);
    }
    // When the question itself can't be asked, its message becomes the error of resolve_sets
    // unchanged.
    reporter.choice = SetChoiceFailed{"no terminal"};
    EXPECT_EQ(resolve_sets(f.project, sales, interactive, reporter).error().message, "no terminal");
    EXPECT_EQ(reporter.calls.front(), "choose sales eu,us");
}

TEST(ResolveSets, ADefaultSetNamingNoSetWarns) {
    Fixture f;
    f.project.reports[1].default_set = "uk";
    RecordingReporter reporter;
    // The list is empty and the call succeeds, so the warning checked below is the sign that the
    // report was left out.
    EXPECT_TRUE(resolve_sets(f.project, f.project.reports[1], RunRequest{}, reporter)->empty());
    EXPECT_EQ(reporter.calls,
              (std::vector<std::string>{
                  "warning report `sales`: `default_set` names `uk`, which is none of its Sets "
                  "(eu, us); nothing of it runs"}));
}

TEST(PlanRun, AReportWithoutAChosenSetFailsAloneBeforeThePlan) {
    Fixture f;
    // Gives `us` a usable connection, so the missing choice between `eu` and `us` is what is wrong
    // with `sales`.
    f.project.profiles.connections["wh2"].targets["prod"] = ProfileTarget{"postgres", Json::object()};
    RecordingReporter reporter;
    RunOutcome outcome;
    auto plan = plan_run(f.project, f.services, RunRequest{}, reporter, outcome);
    ASSERT_TRUE(plan) << outcome.error.value_or("");
    // `sales` is left out and the other two reports are still planned. Its failure is already
    // reported and stored in `outcome.results`, while the call itself returns a plan.
    EXPECT_EQ(planned(*plan), (std::vector<std::string>{"daily/main", "stock"}));
    EXPECT_EQ(reporter.calls, (std::vector<std::string>{"finished sales - error"}));
    ASSERT_EQ(outcome.results.size(), 1u);
    EXPECT_EQ(outcome.results[0].error_code, ErrorCode{DiagnosticCode::invalid_selector});
    // Planning also prepares the target folder: this file is there although no Binding has run.
    EXPECT_TRUE(std::filesystem::exists(f.folder / "target/.kiv_target"));
}

TEST(PlanRun, RunLevelErrors) {
    struct Case {
        const char* name;
        RunRequest request;
        std::string error;
    };
    // The first error comes from the selector service and is passed on as it is; the second is
    // made by plan_run from an empty match. The schedule rows show that the message names the
    // filters given and then lists what the schedule would run, or `nothing` for `evening`, which
    // no Set names.
    const std::vector<Case> cases = {
        {"an unknown report", {.selector = "nope"}, "selector `nope` matches no report name, tag or folder"},
        {"a selector that selects nothing", {.selector = "nothing"}, "selector `nothing` matches no report"},
        {"an undeclared schedule", {.schedule = "noon"}, "no schedule `noon`; valid names: morning, evening"},
        {"a schedule filter that keeps nothing",
         {.selector = "stock", .set = "eu", .schedule = "morning"},
         "schedule `morning` doesn't run `stock` with Set `eu`; it runs: daily/main, sales/eu"},
        {"a Set filter on a schedule nothing runs",
         {.set = "eu", .schedule = "evening"},
         "schedule `evening` doesn't run Set `eu`; it runs: nothing"},
    };
    // Each row gets its own Fixture and outcome, so a leftover error or target folder can't affect
    // the next one.
    for (const Case& c : cases) {
        Fixture f;
        RecordingReporter reporter;
        RunOutcome outcome;
        EXPECT_FALSE(plan_run(f.project, f.services, c.request, reporter, outcome)) << c.name;
        EXPECT_EQ(outcome.error, c.error) << c.name;
        EXPECT_FALSE(outcome.error_is_target);
        // A run-level error is left in `outcome.error` for the caller; the reporter hears nothing
        // of it.
        EXPECT_TRUE(reporter.calls.empty()) << c.name;
    }
    Fixture f;
    // With no schedules declared there are no valid names to list, so the message has another
    // form.
    f.services.schedules.clear();
    RecordingReporter reporter;
    RunOutcome outcome;
    plan_run(f.project, f.services, RunRequest{.schedule = "noon"}, reporter, outcome);
    EXPECT_EQ(outcome.error, "no schedule `noon`: this project's schedules.yml declares none");
}

// Choosing by schedule settles which Sets run, so `sales` needs no `default_set` here: `eu` names
// `morning` and is planned, `us` doesn't and is left out.
TEST(PlanRun, ByScheduleRunsExactlyTheSetsThatNameIt) {
    Fixture f;
    RecordingReporter reporter;
    RunOutcome outcome;
    auto plan = plan_run(f.project, f.services, RunRequest{.schedule = "morning", .profile = "wh"}, reporter,
                         outcome);
    ASSERT_TRUE(plan) << outcome.error.value_or("");
    EXPECT_EQ(planned(*plan), (std::vector<std::string>{"daily/main", "sales/eu"}));
    EXPECT_EQ(plan->bindings[1].set.profile_origin->label, "`--profile`");
    // A declared schedule that no Set names gives an empty plan, not an error. The error for
    // `evening` in RunLevelErrors comes up when a Set filter is given as well.
    EXPECT_TRUE(plan_run(f.project, f.services, RunRequest{.schedule = "evening"}, reporter, outcome)
                    ->bindings.empty());
}

TEST(PlanRun, TheTargetFolderCantBeWritten) {
    Fixture f;
    // A regular file takes the place of the parent folder, so creating `file/target` has to fail
    // whatever rights the user running the test has.
    testing::write_file(f.folder / "file", "x");
    f.project.target_folder.path = f.folder / "file/target";
    RecordingReporter reporter;
    RunOutcome outcome;
    EXPECT_FALSE(plan_run(f.project, f.services, RunRequest{}, reporter, outcome));
    EXPECT_EQ(
        outcome.error->rfind(fmt::format("can't write to the target path {}/file/target (from the default "
                                         "target path): ",
                                         f.folder.path().string()),
                             0),
        0u)
        << *outcome.error;
}

// Flattens each used profile to `role profile target delivers|nowhere`, so that one comparison
// covers order, role and delivery.
std::vector<std::string> used(const RunTargets& targets) {
    std::vector<std::string> lines;
    for (const UsedProfile& p : targets.profiles)
        lines.push_back(
            fmt::format("{} {} {} {}", p.role, p.profile, p.target, p.deliver ? "delivers" : "nowhere"));
    return lines;
}

TEST(ResolveBindingProfiles, EachProfileOnceInOrderOfFirstUse) {
    Fixture f;
    // `wh` now names a destination as well as a connection. This destination has no target entry,
    // only the mark that `prod` delivers nowhere, and that is enough for it to resolve.
    f.project.profiles.destinations["wh"].nowhere.insert("prod");
    f.services.resolve_render_connections = [](const Report&, const Set& set, const Json&,
                                               const ConnectionRenderContext&) {
        // Query connections `wh`, none, `wh` and destinations `wh`, `local`, for both Bindings. Of
        // these ten entries two lines remain: duplicates merge within a role, while a missing
        // profile and `local` aren't listed.
        return RenderConnections{{set.profile, std::nullopt, set.profile},
                                 {std::string("wh"), std::string("local")}};
    };
    const Report& stock = f.project.reports[2];
    const std::vector<PlannedBinding> bindings = {{&stock, set_named(std::nullopt, "wh")},
                                                  {&stock, set_named("x", "wh")}};
    auto targets = resolve_binding_profiles(f.project, f.services, bindings, RunRequest{});
    ASSERT_TRUE(targets) << targets.error().message;
    EXPECT_EQ(targets->from, "default");
    EXPECT_EQ(used(*targets),
              (std::vector<std::string>{"connection wh prod delivers", "destination wh prod nowhere"}));
    // With `no_deliver` the destinations drop out and the connection stays.
    EXPECT_EQ(used(resolve_binding_profiles(f.project, f.services, bindings, RunRequest{.no_deliver = true})
                       .value()),
              (std::vector<std::string>{"connection wh prod delivers"}));
}

TEST(ResolveBindingProfiles, ProfilesWithoutAnEntryForTheTarget) {
    Fixture f;
    // These three connections know `dev` but not `prod`, the target of the run.
    for (const char* name : {"a", "b", "c"})
        f.project.profiles.connections[name].targets["dev"] = ProfileTarget{"postgres", Json::object()};
    const Report& stock = f.project.reports[2];
    // Plans `stock` once per given profile, so each profile becomes the connection of one Binding.
    auto plan_on = [&](std::vector<std::string> profiles) {
        std::vector<PlannedBinding> bindings;
        for (const std::string& profile : profiles)
            bindings.push_back({&stock, set_named(std::nullopt, profile)});
        return resolve_binding_profiles(f.project, f.services, bindings, RunRequest{.no_deliver = true});
    };
    // For a connection without an entry for the target this returns the error text, which the
    // checks below use as their expected message.
    const std::string a = select_profile_target(f.project.profiles, ProfileRole::connection, "a");
    // Just `a` is at fault: `wh` has an entry for `prod`, and `unknown`, which isn't declared at
    // all, isn't counted as missing one. A single problem is told in one line, several as a count
    // and a list.
    EXPECT_EQ(plan_on({"a", "wh", "unknown"}).error().message, a + "; nothing was run");
    EXPECT_EQ(
        plan_on({"a", "b", "c"}).error().message,
        fmt::format("3 profiles this run uses have no entry for it; nothing was run:\n    {}\n    {}\n    {}",
                    a, select_profile_target(f.project.profiles, ProfileRole::connection, "b"),
                    select_profile_target(f.project.profiles, ProfileRole::connection, "c")));

    RecordingReporter reporter;
    RunOutcome outcome;
    f.project.reports[2].sets[0].profile = "a";
    EXPECT_FALSE(plan_run(f.project, f.services, RunRequest{.selector = "stock", .no_deliver = true},
                          reporter, outcome));
    // Marks the error as one about the target; the errors in RunLevelErrors leave this flag false.
    EXPECT_TRUE(outcome.error_is_target);
}

TEST(Targets, DescriptionAndMismatchHint) {
    // Builds a run on target `dev` with one connection per given target, named `p0`, `p1` and so
    // on.
    auto targets = [](std::vector<std::string> profile_targets) {
        RunTargets t{"dev", "default", {}};
        for (std::size_t i = 0; i < profile_targets.size(); ++i)
            t.profiles.push_back({"connection", fmt::format("p{}", i), profile_targets[i], true});
        return t;
    };
    EXPECT_EQ(describe_targets(targets({"dev", "dev"})), "dev (default)");
    // A profile is spelled out when its target differs from that of the run: `p1` on `prod` is,
    // `p0` on `dev` isn't.
    EXPECT_EQ(describe_targets(targets({"dev", "prod"})), "dev (default); connection `p1`: prod");
    EXPECT_EQ(target_mismatch_hint(targets({})), std::nullopt);
    EXPECT_EQ(target_mismatch_hint(targets({"dev", "dev"})), std::nullopt);
    // No hint when the profiles disagree with each other, as no single `--target` would suit them
    // both. It takes profiles that share one target other than the run's, such as `prod` twice
    // against `dev`.
    EXPECT_EQ(target_mismatch_hint(targets({"prod", "qa"})), std::nullopt);
    EXPECT_EQ(
        target_mismatch_hint(targets({"prod", "prod"})),
        "every profile is on `prod` but the run's target is `dev`: pass `--target prod` or set `KIV_TARGET`");
}

// Records the run of each Binding and ends it as a success.
BindingResult fake_run(const PlannedBinding& binding, const RunEventSink& sink, const RunShared& shared) {
    // The step's text tells how the Binding was run: the sink has a buffer when Bindings run on
    // threads and none when they run one after another. The tests below look for these words.
    emit_step(sink, StepLevel::debug, "Executed", sink.buffer ? "threaded" : "sequential");
    EXPECT_TRUE(shared.delivery_claims);
    return BindingResult{.report = binding.report->name, .set = binding.set.name, .binding = "b"};
}

TEST(StartRun, PlansReportsAndRuns) {
    Fixture f;
    RecordingReporter reporter;
    const RunOutcome outcome = start_run(f.project, f.services, RunRequest{}, reporter, fake_run);
    // The failed choice of `sales` is reported before the targets and the plan, and `plan 2`
    // counts the Bindings left to run. Each Binding then finishes before the next one starts.
    EXPECT_EQ(reporter.calls, (std::vector<std::string>{
                                  "finished sales - error",
                                  "targets prod",
                                  "plan 2",
                                  "started daily main",
                                  "step debug Executed sequential",
                                  "finished daily main success",
                                  "started stock",
                                  "step debug Executed sequential",
                                  "finished stock success",
                              }));
    ASSERT_EQ(outcome.results.size(), 3u);
    // `sales` comes first although `daily` precedes it in the project, because results from
    // planning go ahead of those from running.
    EXPECT_EQ(outcome.results[0].report, "sales");
    EXPECT_EQ(outcome.not_run, 0u);
}

TEST(StartRun, ThreadedWithASharedConnection) {
    Fixture f;
    // The thread count is read from the settings of the connection; more than one turns on the
    // threaded path.
    f.project.profiles.connections["wh"].targets["prod"].settings["threads"] = 2;
    // With a default Set `sales` no longer fails in planning, so three Bindings run.
    f.project.reports[1].default_set = "eu";
    f.project.reports[1].sets[0].profile = "wh";
    RecordingReporter reporter;
    const RunOutcome outcome = start_run(f.project, f.services, RunRequest{}, reporter, fake_run);
    // Events of different threads can interleave in any order, so these checks count lines and
    // don't compare the whole sequence.
    EXPECT_EQ(std::ranges::count(reporter.calls, std::string("running sales [eu] on")), 1);
    EXPECT_EQ(std::ranges::count(reporter.calls, std::string("step debug Executed threaded")), 3);
    EXPECT_EQ(outcome.results.size(), 3u);
}

TEST(StartRun, NothingRunsAfterAFailedPlanOrAnEarlyStop) {
    Fixture f;
    RecordingReporter reporter;
    RunOutcome outcome = start_run(f.project, f.services, RunRequest{.selector = "nope"}, reporter, fake_run);
    EXPECT_TRUE(reporter.calls.empty());
    EXPECT_TRUE(outcome.results.empty());
    EXPECT_EQ(outcome.not_run, 0u);

    RunRequest stopped{.selector = "stock"};
    // The stop is requested before the run starts. Planning still goes through and is announced,
    // then the one Binding is counted in `not_run` and has no `started` event.
    stopped.stop.stop(StopReason::interrupted);
    outcome = start_run(f.project, f.services, stopped, reporter, fake_run);
    EXPECT_EQ(reporter.calls, (std::vector<std::string>{"targets prod", "plan 1"}));
    EXPECT_EQ(outcome.not_run, 1u);
    EXPECT_EQ(outcome.stopped_by, StopReason::interrupted);
}

}  // namespace
}  // namespace kiv
