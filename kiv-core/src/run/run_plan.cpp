/*
 * Turns a run request into a list of Bindings and the target of each profile they use. `plan_run`
 * writes the target folder's marker, collects Bindings by schedule or by selection, then resolves
 * their profiles; a failure at any of these steps ends planning with a text in the outcome.
 * Bindings carry copies of their Sets, so flags and overrides change the copy and leave the
 * project as loaded. The rendering helpers near the end are shared with the run worker, so that
 * both arrive at the same connections.
 */
#include "kiv-core/src/run/run_plan.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "kiv-core/src/project/profile_lookup.h"
#include "kiv-core/src/project/project.h"
#include "kiv-core/src/run/run_reporter.h"
#include "kiv-core/src/run/run_request.h"
#include "kiv-core/src/target/slash_path.h"
#include "kiv-core/src/target/target_marker.h"

namespace kiv {
namespace {

using Json = nlohmann::ordered_json;

// Returns the first schedule of that name as a pointer into `schedules`, or null, so the vector
// must outlive the result.
const ScheduleDecl* schedule_named(const std::vector<ScheduleDecl>& schedules, std::string_view name) {
    for (const ScheduleDecl& schedule : schedules)
        if (schedule.name == name) return &schedule;
    return nullptr;
}

// A value of `over` replaces one of the same name and keeps its place; new names go last.
void lay_over(Json& vars, const Json& over) {
    // With vars {a: 1, b: 2} and over {b: 3, c: 4} the result is {a: 1, b: 3, c: 4}.
    for (const auto& [name, value] : over.items()) vars[name] = value;
}

// Without `--profile` the Set keeps its profile and origin. With it both change together, so that
// the origin doesn't point at a file and line that no longer supplied the profile.
void apply_profile_flag(Set& set, const RunRequest& request) {
    if (!request.profile) return;
    set.profile = *request.profile;
    set.profile_origin = ProfileOrigin{.line = std::nullopt, .file = {}, .label = "`--profile`"};
}

// `--set` naming no Set of the report: its own settings under that name, with the profile and
// vars of the Sets file's Set of that name.
Set named_report_settings(const Project& project, const Report& report, const std::string& name) {
    // Starts from the report's own settings, so a name that the Sets file doesn't declare either
    // still gives a usable Set. A declared Set replaces the profile only if it has one, and its
    // vars win over the report's.
    Set set = report.base_binding;
    set.name = name;
    auto declared = project.sets.find(name);
    if (declared == project.sets.end()) return set;
    const SetDecl& decl = declared->second;
    if (decl.profile) {
        set.profile = decl.profile;
        set.profile_origin = ProfileOrigin{decl.line, decl.file, fmt::format("`profile` of Set `{}`", name)};
    }
    lay_over(set.vars, decl.vars);
    return set;
}

// Sets without a name are left out, since they can't be chosen by one.
std::vector<std::string> set_names(const Report& report) {
    std::vector<std::string> names;
    for (const Set& set : report.sets)
        if (set.name) names.push_back(*set.name);
    return names;
}

// Tries the report's `default_set`, then the project's, then a sole named Set. The report's
// default is returned unchecked, so that `sets_by_choice` can warn when it names no Set; the
// project's counts only if this report has a Set of that name, because it applies across reports.
std::optional<std::string> chosen_set_name(const Project& project, const Report& report,
                                           const std::vector<std::string>& names) {
    if (report.default_set) return report.default_set;
    if (project.default_set && std::ranges::find(names, *project.default_set) != names.end())
        return project.default_set;
    if (names.size() == 1) return names.front();
    return std::nullopt;
}

// Settles which Sets run when a report declares Sets and the request names none. An error means
// that no choice could be made; an empty list means that a choice was made but matches no Set, and
// the report then adds no Binding.
base::Result<std::vector<Set>> sets_by_choice(const Project& project, const Report& report,
                                              const RunRequest& request, RunReporter& reporter) {
    const std::vector<std::string> names = set_names(report);
    std::optional<std::string> chosen = chosen_set_name(project, report, names);
    if (!chosen) {
        // Without a terminal user to ask, the run can't wait for an answer, so the report fails
        // with the ways to name a Set.
        if (!request.interactive)
            return base::fail(
                fmt::format("report `{}` has several Sets ({}) and no `default_set`; declare "
                            "`default_set:` or pass `--set <name>` or `--set all`",
                            report.name, fmt::join(names, ", ")));
        SetChoice choice = reporter.choose_set(report.name, names);
        if (auto* failed = std::get_if<SetChoiceFailed>(&choice)) return base::fail(failed->error);
        if (std::holds_alternative<AllSets>(choice)) return report.sets;
        chosen = std::get<std::string>(choice);
    }
    if (const Set* set = find_report_set(report, *chosen)) return std::vector<Set>{*set};
    // A typo in `default_set` would otherwise run nothing for the report without a word.
    if (report.default_set == chosen)
        reporter.binding_warning(
            fmt::format("report `{}`: `default_set` names `{}`, which is none of its Sets ({}); "
                        "nothing of it runs",
                        report.name, *chosen, fmt::join(names, ", ")));
    return std::vector<Set>{};
}

// No Set was settled, so a dash fills the Set's place in the result.
BindingResult unchosen_set_result(const Report& report, std::string error) {
    BindingResult result;
    result.report = report.name;
    result.set = std::string(1, '-');
    result.status = RunStatus::error;
    result.error = std::move(error);
    result.error_code = DiagnosticCode::invalid_selector;
    return result;
}

std::string binding_name_text(const PlannedBinding& binding) {
    if (!binding.set.name) return binding.report->name;
    return fmt::format("{}/{}", binding.report->name, *binding.set.name);
}

// The schedule's Bindings: every (report, Set) whose Set names the schedule.
std::vector<PlannedBinding> schedule_bindings(const Project& project, std::string_view schedule) {
    // Bindings follow the project's report order, then the order of Sets within a report. A report
    // with two Sets that name the schedule gives two Bindings, while a Set that lists it twice
    // still gives one.
    std::vector<PlannedBinding> bindings;
    for (const Report& report : project.reports)
        for (const Set& set : report.sets)
            if (std::ranges::find(set.schedules, schedule) != set.schedules.end())
                bindings.push_back({&report, set});
    return bindings;
}

// Starts from the Bindings the schedule covers and lets the selector and `--set` only narrow them.
// The caller must have checked that the request has a schedule, since it is dereferenced at once.
base::Result<std::vector<PlannedBinding>> plan_by_schedule(const Project& project,
                                                           const PlanServices& services,
                                                           const RunRequest& request) {
    const std::string& name = *request.schedule;
    if (!schedule_named(services.schedules, name)) return base::fail(find_schedule(services.schedules, name));
    // Unset means that no selector was given and every report passes; a set but empty list lets
    // none pass.
    std::optional<std::vector<const Report*>> selected;
    if (request.selector) {
        auto reports = services.resolve_selector(*request.selector);
        if (!reports) return std::unexpected(reports.error());
        selected = std::move(*reports);
    }
    std::optional<std::string> set_filter;
    // `all` sets no filter, so it has the same effect here as leaving `--set` out.
    if (request.set && *request.set != "all") set_filter = request.set;

    const std::vector<PlannedBinding> every = schedule_bindings(project, name);
    std::vector<PlannedBinding> kept;
    for (const PlannedBinding& binding : every) {
        if (selected && std::ranges::find(*selected, binding.report) == selected->end()) continue;
        // A Binding without a Set name never equals the filter, so it is dropped whenever one is
        // given.
        if (set_filter && binding.set.name != set_filter) continue;
        kept.push_back(binding);
    }
    // A schedule that covers nothing is no error by itself and gives an empty plan. Only filters
    // that leave nothing fail, and the message lists what the schedule does run, taken from the
    // unfiltered `every`.
    if (kept.empty() && (selected || set_filter)) {
        std::vector<std::string> filters;
        if (request.selector) filters.push_back(fmt::format("`{}`", *request.selector));
        if (set_filter) filters.push_back(fmt::format("Set `{}`", *set_filter));
        std::vector<std::string> runs;
        for (const PlannedBinding& binding : every) runs.push_back(binding_name_text(binding));
        return base::fail(
            fmt::format("schedule `{}` doesn't run {}; it runs: {}", name, fmt::join(filters, " with "),
                        runs.empty() ? std::string("nothing") : fmt::format("{}", fmt::join(runs, ", "))));
    }
    for (PlannedBinding& binding : kept) apply_profile_flag(binding.set, request);
    return kept;
}

// Without a schedule; a report whose Set can't be chosen is reported and kept in the outcome.
base::Result<std::vector<PlannedBinding>> plan_by_selection(const Project& project,
                                                            const PlanServices& services,
                                                            const RunRequest& request, RunReporter& reporter,
                                                            RunOutcome& outcome) {
    std::vector<const Report*> reports;
    if (request.selector) {
        auto selected = services.resolve_selector(*request.selector);
        if (!selected) return std::unexpected(selected.error());
        // An explicit selector that matches nothing fails the run, whereas a project without
        // reports just gives an empty plan.
        if (selected->empty())
            return base::fail(fmt::format("selector `{}` matches no report", *request.selector));
        reports = std::move(*selected);
    } else {
        for (const Report& report : project.reports) reports.push_back(&report);
    }
    std::vector<PlannedBinding> bindings;
    for (const Report* report : reports) {
        // One report can add several Bindings or none. A failure here is shown and recorded
        // straight away, and the loop goes on, so the other reports still run.
        auto sets = resolve_sets(project, *report, request, reporter);
        if (!sets) {
            BindingResult failed = unchosen_set_result(*report, sets.error().message);
            reporter.binding_finished(failed);
            outcome.results.push_back(std::move(failed));
            continue;
        }
        for (Set& set : *sets) bindings.push_back({report, std::move(set)});
    }
    return bindings;
}

// The role is part of the identity: a connection and a destination that share a name are two uses,
// each looked up in its own role.
struct ProfileUse {
    ProfileRole role;
    std::string name;

    bool operator==(const ProfileUse&) const = default;
};

// Keeps the first of equal uses, so the order of first use becomes the order of the profiles and
// of the problems shown.
void collect(std::vector<ProfileUse>& uses, ProfileRole role, std::string name) {
    ProfileUse use{role, std::move(name)};
    if (std::ranges::find(uses, use) == uses.end()) uses.push_back(std::move(use));
}

// A declared destination called `local` takes the built-in's place and is then checked like any
// other profile.
bool is_builtin_local(const Project& project, const std::string& profile) {
    return profile == "local" && !project.profiles.destinations.contains("local");
}

// `chosen_target` gets a null profile when the role has none of this name.
std::string used_target(const Project& project, ProfileRole role, const std::string& name) {
    const auto& profiles = project.profiles.of(role);
    auto profile = profiles.find(name);
    return chosen_target(project.profiles, profile == profiles.end() ? nullptr : &profile->second);
}

}  // namespace

// Queries without a connection are skipped, and names stay in order of first use: [a, none, b, a]
// gives [a, b].
std::vector<std::string> distinct_query_profiles(const RenderConnections& connections) {
    std::vector<std::string> names;
    for (const auto& connection : connections.query_connections)
        if (connection && std::ranges::find(names, *connection) == names.end()) names.push_back(*connection);
    return names;
}

std::optional<RunPlan> plan_run(const Project& project, const PlanServices& services,
                                const RunRequest& request, RunReporter& reporter, RunOutcome& outcome) {
    // Comes first, so an unwritable target path ends the run before anyone is asked to choose a
    // Set.
    if (auto marked = write_target_marker(project.target_folder.path); !marked) {
        outcome.error = fmt::format(
            "can't write to the target path {} (from {}): {}", slash_path(project.target_folder.path),
            target_path_source_text(project.target_folder.source), marked.error().message);
        return std::nullopt;
    }
    auto bindings = request.schedule ? plan_by_schedule(project, services, request)
                                     : plan_by_selection(project, services, request, reporter, outcome);
    if (!bindings) {
        outcome.error = bindings.error().message;
        return std::nullopt;
    }
    auto targets = resolve_binding_profiles(project, services, *bindings, request);
    if (!targets) {
        outcome.error = targets.error().message;
        // Set only for profile failures, so the outcome tells them apart from the marker and
        // selection errors above, which leave it alone.
        outcome.error_is_target = true;
        return std::nullopt;
    }
    return RunPlan{std::move(*bindings), std::move(*targets)};
}

base::Result<std::vector<Set>> resolve_sets(const Project& project, const Report& report,
                                            const RunRequest& request, RunReporter& reporter) {
    std::vector<Set> sets;
    // A `--set` name always gives exactly one Set, made from the report's own settings if the
    // report doesn't declare it. `--set all`, or a report that declares no Sets, takes the whole
    // list; only the remaining case needs a choice.
    if (request.set && *request.set != "all") {
        const Set* declared = find_report_set(report, *request.set);
        sets.push_back(declared ? *declared : named_report_settings(project, report, *request.set));
    } else if (request.set || !report.declares_sets) {
        sets = report.sets;
    } else {
        auto chosen = sets_by_choice(project, report, request, reporter);
        if (!chosen) return chosen;
        sets = std::move(*chosen);
    }
    // Runs after every branch, so `--profile` wins over a profile from the report or the Sets
    // file.
    for (Set& set : sets) apply_profile_flag(set, request);
    return sets;
}

// First gathers the distinct profiles of all Bindings, then looks each one up once. Problems are
// collected instead of ending at the first, so a single attempt names every profile that lacks an
// entry.
base::Result<RunTargets> resolve_binding_profiles(const Project& project, const PlanServices& services,
                                                  const std::vector<PlannedBinding>& bindings,
                                                  const RunRequest& request) {
    const Json schedule_vars = requested_schedule_vars(services, request);
    const ConnectionRenderContext context = connection_render_context(project, request);
    std::vector<ProfileUse> uses;
    for (const PlannedBinding& binding : bindings) {
        const RenderConnections resolved =
            binding_render_connections(services, binding, schedule_vars, context);
        for (std::string& connection : distinct_query_profiles(resolved))
            collect(uses, ProfileRole::connection, std::move(connection));
        // Without delivery the destinations go unused, so one that lacks an entry for the target
        // mustn't stop the run.
        if (request.no_deliver) continue;
        for (const auto& destination : resolved.destination_profiles)
            if (destination && !is_builtin_local(project, *destination))
                collect(uses, ProfileRole::destination, *destination);
    }

    RunTargets targets{project.target.name, std::string(run_target_source_text(project.target.source)), {}};
    std::vector<std::string> problems;
    for (const ProfileUse& use : uses) {
        const ProfileLookup found = find_profile(project.profiles, use.role, use.name);
        // A name with no profile behind it adds neither a target nor a problem at this point.
        if (std::holds_alternative<ProfileNotFound>(found)) continue;
        if (std::holds_alternative<ProfileNoEntry>(found)) {
            problems.push_back(select_profile_target(project.profiles, use.role, use.name));
            continue;
        }
        // The last value is false for a profile that delivers nowhere; it is still listed with its
        // target.
        targets.profiles.push_back(UsedProfile{std::string(profile_role_word(use.role)), use.name,
                                               used_target(project, use.role, use.name),
                                               !std::holds_alternative<ProfileDeliversNowhere>(found)});
    }
    if (problems.size() == 1) return base::fail(fmt::format("{}; nothing was run", problems.front()));
    if (problems.size() > 1)
        return base::fail(
            fmt::format("{} profiles this run uses have no entry for it; nothing was run:\n    {}",
                        problems.size(), fmt::join(problems, "\n    ")));
    return targets;
}

// Gives an empty object, not null, when there is no schedule or it isn't declared, so callers can
// lay it over other vars without a check.
Json requested_schedule_vars(const PlanServices& services, const RunRequest& request) {
    if (request.schedule)
        if (const ScheduleDecl* schedule = schedule_named(services.schedules, *request.schedule))
            return schedule->vars;
    return Json::object();
}

ConnectionRenderContext connection_render_context(const Project& project, const RunRequest& request) {
    // The values are matched by position, so their order must follow the order that
    // `ConnectionRenderContext` expects.
    return ConnectionRenderContext{project.target.name, request.timezone, request.schedule,
                                   request.vars,        request.run_date, request.scheduled_at};
}

RenderConnections binding_render_connections(const PlanServices& services, const PlannedBinding& binding,
                                             const Json& schedule_vars,
                                             const ConnectionRenderContext& context) {
    // Works on a copy, so the Set passed along still holds its own vars. If the Set has region
    // `eu` and the schedule has region `us`, the connections are rendered with `us`.
    Json vars = binding.set.vars;
    lay_over(vars, schedule_vars);
    return services.resolve_render_connections(*binding.report, binding.set, vars, context);
}

// Returns the error text, not a schedule, and doesn't check the name itself; `plan_by_schedule`
// calls it after its own lookup has failed.
std::string find_schedule(const std::vector<ScheduleDecl>& schedules, std::string_view name) {
    if (schedules.empty())
        return fmt::format("no schedule `{}`: this project's schedules.yml declares none", name);
    std::vector<std::string> names;
    for (const ScheduleDecl& schedule : schedules) names.push_back(schedule.name);
    return fmt::format("no schedule `{}`; valid names: {}", name, fmt::join(names, ", "));
}

std::string describe_targets(const RunTargets& targets) {
    std::string text = fmt::format("{} ({})", targets.name, targets.from);
    // Profiles on the run's own target are left out: with the run on `dev` and profiles on `dev`
    // and `prod`, only the second is added.
    for (const UsedProfile& profile : targets.profiles)
        if (profile.target != targets.name)
            text += fmt::format("; {} `{}`: {}", profile.role, profile.profile, profile.target);
    return text;
}

// Compares every profile with the first. With the run on `dev`, profiles on `prod` and `prod` give
// a hint for `prod`, while `prod` and `staging` give none, since no single target would suit both.
// No profiles, or a first one already on the run's target, give none either.
std::optional<std::string> target_mismatch_hint(const RunTargets& targets) {
    if (targets.profiles.empty()) return std::nullopt;
    const std::string& common = targets.profiles.front().target;
    if (common == targets.name) return std::nullopt;
    for (const UsedProfile& profile : targets.profiles)
        if (profile.target != common) return std::nullopt;
    return fmt::format(
        "every profile is on `{}` but the run's target is `{}`: pass `--target {}` or set `KIV_TARGET`",
        common, targets.name, common);
}

}  // namespace kiv
