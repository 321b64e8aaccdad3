/*
 * Works out, before a Binding's pipeline starts, everything its run is described by: zone and run
 * date, variables, run id and folder paths. make_binding_context fills the pointers and the start
 * time first, since the steps after it read them from the same context. The steps don't stop at a
 * problem; they leave the reason in `setup_error` and carry on, so the caller gets a filled
 * context either way. Folders are only named and checked here. The small functions at the end
 * derive labels, dates and variables from a finished context.
 */
#include "kiv-core/src/binding/binding_context.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "kiv-core/src/project/project.h"
#include "kiv-core/src/project/report.h"
#include "kiv-core/src/render/run_context_builder.h"
#include "kiv-core/src/run/plan_services.h"
#include "kiv-core/src/run/run_plan.h"
#include "kiv-core/src/run/run_request.h"
#include "kiv-core/src/runs/folder_name.h"
#include "kiv-core/src/runs/run_folders.h"
#include "kiv-core/src/runs/run_id.h"
#include "kiv-core/src/runs/target_links.h"

namespace kiv {

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

constexpr std::string_view dry_run_id = "<run id>";

// The Binding's zone, resolved here once: the request's, the schedule's, the report's, else UTC.
// A zone that is none leaves UTC and the reason.
dates::Calendar binding_calendar(BindingContext& context) {
    BindingOrigin origin = binding_origin(*context.report, context.binding->set);
    // The schedule's zone is added to this local origin only; the origin that binding_run_context
    // hands to run_context_on is built separately and doesn't have it.
    if (context.schedule)
        origin.schedules.push_back(ScheduleZone{context.schedule->name, context.schedule->timezone});
    const RunRequest& request = *context.request;
    auto calendar = resolve_timezone(*context.project, origin, request.timezone, request.schedule);
    if (calendar) return std::move(*calendar);
    context.setup_error = RunError{calendar.error().message, DiagnosticCode::run_failed};
    return dates::Calendar{};
}

RunContext binding_run_context(BindingContext& context) {
    const RunRequest& request = *context.request;
    const BindingOrigin origin = binding_origin(*context.report, context.binding->set);
    RenderRequest render{.target = context.project->target.name, .schedule = request.schedule};
    if (request.scheduled_at) render.scheduled_at = dates::instant_of(*request.scheduled_at);
    const dates::Instant start = dates::instant_of(context.started_at);
    dates::Calendar calendar = binding_calendar(context);
    std::optional<dates::Day> given;
    if (request.run_date) given = dates::day_of(*request.run_date);
    // The zone decides the date: an instant of 23:30 UTC on 2024-05-01 falls on 2024-05-02 in
    // Europe/Berlin. It has to be worked out before the next line moves the calendar away.
    const dates::Day date = local_date_in_zone(calendar.tz, given, render.scheduled_at.value_or(start));
    return run_context_on(std::move(calendar), date, origin, render, start);
}

// Each entry of `over` replaces the one of its name, keeping its place, or is appended.
void lay_over(Json& base, const Json& over) {
    // Values are replaced whole, not merged: {"b": {"y": 2}} over {"a": 1, "b": {"x": 1}} leaves
    // {"a": 1, "b": {"y": 2}}.
    for (const auto& [name, value] : over.items()) base[name] = value;
}

// Builds the layers from weakest to strongest. With `day` 1 in the Set, 2 in the schedule and 3 in
// the request, base_vars has 2 and vars has the request's 3. base_vars is therefore complete
// before the request's values are added to the copy.
void settle_vars(BindingContext& context) {
    context.base_vars = context.binding->set.vars;
    if (context.schedule) lay_over(context.base_vars, context.schedule->vars);
    context.vars = context.base_vars;
    for (const auto& [name, value] : context.request->vars) {
        context.vars[name] = value;
        context.overrides.emplace_back(name, value);
    }
}

void settle_folders(BindingContext& context) {
    const std::string& report = context.report->name;
    const std::string set = context.binding->set.name.value_or(std::string(default_binding_name));
    for (auto [what, name] : {std::pair{"report name", report}, std::pair{"Set name", set}}) {
        // The first reason found is kept, so a zone error from the earlier step isn't overwritten
        // by a name error.
        if (auto checked = check_folder_name(what, name); !checked && !context.setup_error)
            context.setup_error = RunError{checked.error().message, DiagnosticCode::run_failed};
    }
    const fs::path& target = context.shared.target_folder;
    context.binding_folder = target / "run" / report / set;
    context.compiled_folder = target / "compiled" / report / set;
    context.schema_folder = target / "schema" / report / set;
    context.run_id =
        keeps_records(*context.request) ? new_run_id(context.started_at) : std::string(dry_run_id);
    context.run_folder = runs_dir(context.binding_folder, context.run_id);
    for (const fs::path& folder : {context.run_folder, context.compiled_folder, context.schema_folder}) {
        // After any error the remaining folders aren't checked: their paths may be built from a
        // name that was just refused.
        if (context.setup_error) break;
        if (auto inside = check_inside_target(context.project->project_folder, target, folder); !inside)
            context.setup_error = RunError{inside.error().message, DiagnosticCode::run_failed};
    }
}

}  // namespace

// The result points into `schedules`, so it is valid only while that vector lives unchanged. Of
// two schedules with the same name the first is taken.
const ScheduleDecl* declared_schedule(const std::vector<ScheduleDecl>& schedules,
                                      const std::optional<std::string>& name) {
    if (!name) return nullptr;
    auto found = std::ranges::find(schedules, *name, &ScheduleDecl::name);
    return found == schedules.end() ? nullptr : &*found;
}

// The context keeps plain pointers to the project, report, binding, request and schedule, so the
// caller must keep them alive as long as the context. Only `schedule` may be null.
BindingContext make_binding_context(const Project& project, const Report& report,
                                    const PlannedBinding& binding, const RunRequest& request,
                                    RunEventSink sink, RunShared shared, const ScheduleDecl* schedule) {
    BindingContext context;
    context.project = &project;
    context.report = &report;
    context.binding = &binding;
    context.request = &request;
    context.schedule = schedule;
    context.sink = std::move(sink);
    context.shared = std::move(shared);

    context.started_at = std::chrono::time_point_cast<std::chrono::nanoseconds>(request.clock());
    context.start = std::chrono::steady_clock::now();
    // Needs started_at from above, which is the fallback for the run date.
    context.run = binding_run_context(context);
    settle_vars(context);
    // Sent after settle_vars, so the event carries the final values.
    emit_binding_vars(context.sink, request.schedule, schedule_vars(context), context.vars);
    settle_folders(context);
    return context;
}

ResolvedFolder resolved_run_folder(const BindingContext& context) {
    return ResolvedFolder{context.run_folder, context.real_run_folder};
}

std::string binding_label(const BindingContext& context) {
    const auto& set = context.binding->set.name;
    return set ? fmt::format("{} (Set {})", context.report->name, *set) : context.report->name;
}

// None means there is no schedule, while a schedule that declares no vars still gives its own,
// empty value.
std::optional<nlohmann::ordered_json> schedule_vars(const BindingContext& context) {
    if (!context.schedule) return std::nullopt;
    return context.schedule->vars;
}

dates::Ymd run_date(const BindingContext& context) { return dates::civil_from_days(context.run.date); }

std::string run_date_text(const BindingContext& context) {
    const dates::Ymd date = run_date(context);
    // Month and day are padded to two digits, so 5 March 2024 gives 2024-03-05 and the texts sort
    // by date.
    return fmt::format("{:04}-{:02}-{:02}", date.year, date.month, date.day);
}

bool keeps_records(const RunRequest& request) { return !request.dry_run && !request.check; }

}  // namespace kiv
