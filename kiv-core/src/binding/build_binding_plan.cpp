/*
 * Describes what a Binding would do as a BindingPlan: its compiled SQL paths, queries, outputs,
 * destinations and schedules. The Set's declarations give the order and the number of entries, and
 * the state adds what has been resolved so far. Where nothing was resolved, the plan falls back to
 * the declared value or leaves the field empty, so a partly resolved state still gives a whole
 * plan.
 */
#include "kiv-core/src/binding/build_binding_plan.h"

#include <algorithm>

#include "kiv-core/src/binding/binding_state.h"
#include "kiv-core/src/binding/connection_pool.h"
#include "kiv-core/src/binding/output_naming.h"
#include "kiv-core/src/binding/render_query.h"
#include "kiv-core/src/project/profile_lookup.h"
#include "kiv-core/src/project/project.h"
#include "kiv-core/src/project/report.h"
#include "kiv-core/src/run/run_plan.h"
#include "kiv-core/src/run/run_request.h"
#include "kiv-core/src/target/slash_path.h"
#include "lib/base/broken_invariant.h"

namespace kiv {

namespace {

// The target a profile of the role is read for in this run; none when it isn't declared.
std::optional<std::string> profile_target(const Profiles& profiles, ProfileRole role,
                                          const std::string& name) {
    // Connections and destinations are looked up in separate maps, so the same name can stand for
    // a different profile in each role.
    const auto& of_role = profiles.of(role);
    auto profile = of_role.find(name);
    if (profile == of_role.end()) return std::nullopt;
    return chosen_target(profiles, &profile->second);
}

// The names of the declared sources among the query's "source.table" uses, each once.
std::vector<std::string> source_names(const std::vector<std::string>& uses) {
    std::vector<std::string> names;
    for (const std::string& use : uses) {
        // `shop.orders` and `shop.items` both give `shop`, listed once. A use without a dot is
        // taken whole, since substr then runs to the end.
        std::string name = use.substr(0, use.find('.'));
        if (std::ranges::find(names, name) == names.end()) names.push_back(std::move(name));
    }
    return names;
}

// Finds the query's resolved entry by name. Without one, only the name is filled in.
PlannedQuery planned_query(const BindingState& state, const Query& query) {
    PlannedQuery planned{.query = query.name};
    if (!state.resolved_connections) return planned;
    for (const ResolvedQuery& resolved : state.resolved_connections->queries) {
        if (resolved.name != query.name) continue;
        planned.sources = source_names(resolved.depends_on);
        // The sources are already set by now, so a query whose connection is undecided still shows
        // them.
        if (!resolved.connection) break;
        planned.connection = *resolved.connection;
        // A type that can't be found leaves the field empty instead of failing the plan.
        if (auto type = connection_type(*state.pool, planned.connection)) planned.type = std::move(*type);
        planned.target =
            profile_target(state.context.project->profiles, ProfileRole::connection, planned.connection)
                .value_or("");
        break;
    }
    return planned;
}

// Combines the declared destination with its rendered profile name and its resolved form, either
// of which may be missing.
PlannedDestination planned_destination(const BindingState& state, const Destination& declared,
                                       const std::optional<std::string>& rendered_profile,
                                       const ResolvedDestination* resolved) {
    const Profiles& profiles = state.context.project->profiles;
    // value_or returns a temporary here; binding it to a const reference keeps it alive to the end
    // of the function.
    const std::string& name = rendered_profile.value_or(declared.profile);
    // The plan shows the profile as declared, while the lookups below use the rendered name.
    PlannedDestination planned{.profile = declared.profile};
    planned.path = resolved ? resolved->path : declared.path;
    auto found = find_profile(profiles, ProfileRole::destination, name);
    const auto* entry = std::get_if<ProfileEntryFound>(&found);
    // A destination counts as delivering only when its profile is found; otherwise its kind stays
    // unset too.
    planned.delivers = entry != nullptr;
    if (entry) planned.kind = entry->entry->type;
    planned.target = profile_target(profiles, ProfileRole::destination, name);
    if (!planned.target && entry) planned.target = chosen_target(profiles, nullptr);  // the built-in `local`
    return planned;
}

}  // namespace

BindingPlan build_binding_plan(const BindingState& state) {
    // planned_query reads connection types through the pool without testing it, so it has to exist
    // by now.
    if (!state.pool) base::broken_invariant("pool");
    const Project& project = *state.context.project;
    const Set& set = state.context.binding->set;
    const RunRequest& request = *state.context.request;

    BindingPlan plan;
    plan.report = state.context.report->name;
    plan.set = set.name;
    for (const Query& query : set.queries)
        plan.compiled.push_back(relative_slash_path(
            project.project_folder, compiled_sql_path(state.context.compiled_folder, query.name)));
    if (state.resolved_connections) plan.profile = state.resolved_connections->profile;
    for (const Query& query : set.queries) plan.queries.push_back(planned_query(state, query));
    plan.target = state.context.run.target;

    const OutputNameOverrides overrides{request.output_name, request.output_path};
    // The rendered profiles form one flat list over all outputs, so this number runs on from one
    // output to the next. If the first output has two destinations, the second output's first one
    // is number 2.
    std::size_t destination_number = 0;
    for (std::size_t i = 0; i < set.outputs.size(); ++i) {
        const Output& output = set.outputs[i];
        // An output without state gets an empty list, and its destinations then show their
        // declared paths.
        std::vector<ResolvedDestination> resolved =
            i < state.outputs.size() ? state.outputs[i].destinations : std::vector<ResolvedDestination>{};
        PlannedOutput planned{.name = output.name, .format = output.format};
        // The name depends on the output's position, its resolved destinations and the request's
        // overrides, so it is worked out before the destinations are listed.
        const std::string file = output_file_name(output, i, state.context.report->name, resolved, overrides);
        planned.output = relative_slash_path(project.project_folder, state.context.run_folder / file);
        for (std::size_t j = 0; j < output.destinations.size(); ++j, ++destination_number) {
            std::optional<std::string> rendered;
            if (state.resolved_connections &&
                destination_number < state.resolved_connections->destination_profiles.size())
                rendered = state.resolved_connections->destination_profiles[destination_number];
            // There may be fewer resolved destinations than declared ones; those beyond the end
            // are passed as null.
            planned.destinations.push_back(planned_destination(state, output.destinations[j], rendered,
                                                               j < resolved.size() ? &resolved[j] : nullptr));
        }
        plan.outputs.push_back(std::move(planned));
    }
    plan.schedules = set.schedules;
    return plan;
}

}  // namespace kiv
