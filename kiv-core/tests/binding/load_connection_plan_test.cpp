/*
 * Checks when `load_connection_plan` hands back the connections decided at load and when it
 * returns null. `Loaded` builds a project whose Set holds such a plan along with the run context
 * of its load; the tests then vary the Set, its variables, the request or that context. Results
 * are compared as pointers, so a plan with equal content would not pass for the load's own. Both
 * overloads are covered, one taking a request and one a settled run context with overrides. Dates
 * come from the real clock unless a test sets them.
 */
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "kiv-core/src/binding/load_connection_plan.h"
#include "kiv-core/src/dates/instant.h"
#include "kiv-core/src/project/project.h"
#include "kiv-core/src/render/render_connections.h"
#include "kiv-core/src/render/run_context_builder.h"

namespace kiv {
namespace {

using Json = nlohmann::ordered_json;

// A project loaded with `--var region=eu` and no zone, whose report `r` (zone UTC) has the Set
// `eu` with the connections the load decided, in the run context its renders saw.
struct Loaded {
    Project project;
    // Shared with the Set, so a test that changes the context through this pointer changes what
    // the Set's plan holds.
    std::shared_ptr<ResolvedConnections> plan = std::make_shared<ResolvedConnections>();

    Loaded() {
        project.load_run_context = RenderRequest{.target = "dev", .vars = {{"region", "eu"}}};
        Report report;
        report.name = "r";
        report.timezone = "UTC";
        Set set;
        set.name = "eu";
        set.profile = "wh";
        // Has to be present, because one of the cases below changes the label through it.
        set.profile_origin = ProfileOrigin{.line = 3, .file = "reports/r.yml", .label = "`profile`"};
        set.vars = {{"limit", 5}};
        plan->queries.push_back(ResolvedQuery{.name = "q", .connection = "wh"});
        set.connections = plan;
        report.sets.push_back(std::move(set));
        project.reports.push_back(std::move(report));
        // Comes last: `render_with` reads the project's first report and that report's first Set,
        // so both must already be in place.
        render_with(project.load_run_context);
    }
    // The load's renders saw the context of `load`.
    void render_with(const RenderRequest& load) {
        project.load_run_context = load;
        // Needs a `load` from which a context can be built, since the result is dereferenced at
        // once. The request and the context are replaced together to keep the plan in step with
        // the project.
        plan->context = *build_run_context(project, binding_origin(report(), report().sets.front()), load,
                                           current_instant());
    }
    const Report& report() const { return project.reports.front(); }
};

// What the Binding pipeline asks with: the zone and date it settled, --var values as texts.
RenderRequest pipeline_request() {
    // Today is taken in UTC because that is the report's zone; the day in another zone could
    // differ from the one the load settled.
    const dates::Day today = dates::local_of(current_instant(), dates::utc_zone()).day;
    return RenderRequest{.target = "dev", .timezone = "UTC", .vars = {{"region", "eu"}}, .run_date = today};
}

// `change` edits copies of the Set, its variables and the load's request; `reused` says whether
// the plan must still be returned afterwards.
struct PlanCase {
    const char* what;
    std::function<void(Set&, Json&, RenderRequest&)> change;
    bool reused;
};

TEST(LoadConnectionPlan, ReusedOnlyForTheLoadsBindingAndRunValues) {
    // The first two cases differ in form only: a request without zone and date settles on the
    // report's UTC and today, which the second spells out. The others each depart from the load in
    // one respect and must get null.
    const PlanCase cases[] = {
        {"the load's own request", [](Set&, Json&, RenderRequest&) {}, true},
        {"the pipeline's settled zone and today's date",
         [](Set&, Json&, RenderRequest& request) { request = pipeline_request(); }, true},
        {"--profile on the copy", [](Set& set, Json&, RenderRequest&) { set.profile = "other"; }, false},
        {"another profile origin",
         [](Set& set, Json&, RenderRequest&) { set.profile_origin->label = "`--profile`"; }, false},
        {"a copy of another Set without a plan",
         [](Set& set, Json&, RenderRequest&) { set.connections = nullptr; }, false},
        {"a copy renamed by --set", [](Set& set, Json&, RenderRequest&) { set.name = "us"; }, false},
        {"schedule vars laid over", [](Set&, Json& vars, RenderRequest&) { vars["limit"] = 9; }, false},
        {"another target", [](Set&, Json&, RenderRequest& request) { request.target = "prod"; }, false},
        {"another --var", [](Set&, Json&, RenderRequest& request) { request.vars["region"] = "us"; }, false},
        {"a schedule", [](Set&, Json&, RenderRequest& request) { request.schedule = "nightly"; }, false},
        {"another zone", [](Set&, Json&, RenderRequest& request) { request.timezone = "Europe/Paris"; },
         false},
        {"a zone that is none", [](Set&, Json&, RenderRequest& request) { request.timezone = "Mars/Base"; },
         false},
        {"another run date",
         [](Set&, Json&, RenderRequest& request) {
             // Starts from the pipeline's request because the load's own has no run date, and the
             // next line needs one to subtract from.
             request = pipeline_request();
             *request.run_date -= 1;
         },
         false},
        {"a scheduled instant",
         [](Set&, Json&, RenderRequest& request) { request.scheduled_at = dates::Instant{86400}; }, false},
        {"a fixed now", [](Set&, Json&, RenderRequest& request) { request.now = current_instant(); }, false},
    };
    for (const PlanCase& test : cases) {
        SCOPED_TRACE(test.what);
        const Loaded loaded;
        // The copy still points at the load's plan, so except in the case that clears the pointer,
        // a null result has to come from the comparison and not from a plan that isn't there.
        Set set = loaded.report().sets.front();
        // Variables are passed apart from the Set, so a case can lay a value over them while
        // `set.vars` stays as loaded.
        Json vars = set.vars;
        RenderRequest request = loaded.project.load_run_context;
        test.change(set, vars, request);
        const ResolvedConnections* plan =
            load_connection_plan(loaded.project, loaded.report(), set, vars, request);
        EXPECT_EQ(plan, test.reused ? loaded.report().sets.front().connections.get() : nullptr);
    }
}

// A Binding asks with the run context it settled and its --var values as texts.
TEST(LoadConnectionPlan, ReusedForTheBindingsSettledContext) {
    const Loaded loaded;
    const Set& set = loaded.report().sets.front();
    auto run = build_run_context(loaded.project, BindingOrigin{.report = "r", .report_timezone = "UTC"},
                                 pipeline_request(), current_instant());
    // An assertion, since the checks below dereference `run`.
    ASSERT_TRUE(run);
    const VarOverrides overrides = {{"region", "eu"}};
    const ResolvedConnections* plan = set.connections.get();
    EXPECT_EQ(load_connection_plan(loaded.project, loaded.report(), set, set.vars, *run, overrides), plan);
    // Only the override differs from the call before, so the null comes from it alone.
    EXPECT_EQ(load_connection_plan(loaded.project, loaded.report(), set, set.vars, *run, {{"region", "us"}}),
              nullptr);
    // Changes the zone and leaves the date as it was, so a differing zone must be enough by itself
    // to refuse the plan.
    RunContext elsewhere = *run;
    elsewhere.calendar.tz = *dates::parse_timezone("Europe/Paris");
    EXPECT_EQ(load_connection_plan(loaded.project, loaded.report(), set, set.vars, elsewhere, overrides),
              nullptr);
    // The reverse case: the zone still agrees and only the date is a day off.
    RunContext yesterday = *run;
    yesterday.date -= 1;
    EXPECT_EQ(load_connection_plan(loaded.project, loaded.report(), set, set.vars, yesterday, overrides),
              nullptr);
}

TEST(LoadConnectionPlan, ARunDateTheLoadWasGivenMustMatch) {
    Loaded loaded;
    RenderRequest load = loaded.project.load_run_context;
    load.run_date = dates::days_from_civil(2026, 9, 1);
    // Puts the date into both the project's request and the plan's context; changing one alone
    // would make them disagree from the start.
    loaded.render_with(load);
    const Set& set = loaded.report().sets.front();
    RenderRequest request = loaded.project.load_run_context;
    EXPECT_NE(load_connection_plan(loaded.project, loaded.report(), set, set.vars, request), nullptr);
    // The pipeline settles the date the load was given, whatever the clock says.
    request.timezone = "UTC";
    EXPECT_NE(load_connection_plan(loaded.project, loaded.report(), set, set.vars, request), nullptr);
    // Swaps the load's date for today's by the clock, with the zone and the variables still
    // agreeing.
    request.run_date = pipeline_request().run_date;
    EXPECT_EQ(load_connection_plan(loaded.project, loaded.report(), set, set.vars, request), nullptr);
}

TEST(LoadConnectionPlan, NotReusedOnceMidnightPassedSinceTheLoadRendered) {
    Loaded loaded;
    const Set& set = loaded.report().sets.front();
    const RenderRequest request = loaded.project.load_run_context;
    // Setting the stored date back a day stands in for a load that rendered yesterday. The request
    // names no date and so settles on today, which no longer matches.
    loaded.plan->context->date -= 1;
    EXPECT_EQ(load_connection_plan(loaded.project, loaded.report(), set, set.vars, request), nullptr);
}

TEST(LoadConnectionPlan, NotReusedWhenTheLoadCouldNotRender) {
    Loaded loaded;
    const Set& set = loaded.report().sets.front();
    // The plan stays attached to the Set and only its context is emptied, so the null shows that a
    // plan without a context is never matched.
    loaded.plan->context.reset();
    EXPECT_EQ(
        load_connection_plan(loaded.project, loaded.report(), set, set.vars, loaded.project.load_run_context),
        nullptr);
}

}  // namespace
}  // namespace kiv
