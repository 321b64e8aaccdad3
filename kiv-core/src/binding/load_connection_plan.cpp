#include "kiv-core/src/binding/load_connection_plan.h"

#include "kiv-core/src/project/project.h"
#include "kiv-core/src/project/report.h"
#include "kiv-core/src/render/render_connections.h"
#include "kiv-core/src/render/run_context_builder.h"

namespace kiv {
namespace {

// The loaded Set this one was copied from, when planning copied it unchanged and the vars are
// the ones the load rendered with.
const Set* unchanged_set(const Report& report, const Set& set, const nlohmann::ordered_json& vars) {
    if (!set.connections) return nullptr;
    for (const Set& loaded : report.sets) {
        if (loaded.connections != set.connections) continue;
        const bool same = loaded.name == set.name && loaded.profile == set.profile &&
                          loaded.profile_origin == set.profile_origin && loaded.locale == set.locale &&
                          loaded.vars == set.vars && vars == loaded.vars;
        return same ? &loaded : nullptr;
    }
    return nullptr;
}

// The load's plan of the Set and the run context its renders saw, when the load could make one
// and the renders didn't share a fixed `now`.
const ResolvedConnections* planned(const Project& project, const Set* loaded) {
    if (!loaded || project.load_run_context.now || !loaded->connections->context) return nullptr;
    return loaded->connections.get();
}

bool same_names(const RunContext& planned, const std::string& target,
                const std::optional<std::string>& schedule,
                const std::optional<dates::Instant>& scheduled_at) {
    return planned.target == target && planned.schedule == schedule && planned.scheduled_at == scheduled_at;
}

}  // namespace

const ResolvedConnections* load_connection_plan(const Project& project, const Report& report, const Set& set,
                                                const nlohmann::ordered_json& vars,
                                                const RenderRequest& request) {
    const ResolvedConnections* plan = planned(project, unchanged_set(report, set, vars));
    if (!plan || request.now) return nullptr;
    const RunContext& seen = *plan->context;
    const RenderRequest& load = project.load_run_context;
    if (!same_names(seen, request.target, request.schedule, request.scheduled_at) ||
        request_overrides(request.vars) != request_overrides(load.vars))
        return nullptr;
    // The zone is known the same by the name it is read from, and the date is that of the zone
    // the load read: neither is read again.
    const BindingOrigin origin = binding_origin(report, set);
    if (zone_name(origin, request.timezone, request.schedule) !=
        zone_name(origin, load.timezone, load.schedule))
        return nullptr;
    if (local_date_in_zone(seen.calendar.tz, request.run_date, request.scheduled_at) != seen.date)
        return nullptr;
    return plan;
}

const ResolvedConnections* load_connection_plan(const Project& project, const Report& report, const Set& set,
                                                const nlohmann::ordered_json& vars, const RunContext& run,
                                                const VarOverrides& overrides) {
    const ResolvedConnections* plan = planned(project, unchanged_set(report, set, vars));
    if (!plan) return nullptr;
    const RunContext& seen = *plan->context;
    if (!same_names(seen, run.target, run.schedule, run.scheduled_at) ||
        seen.calendar.tz.name != run.calendar.tz.name || seen.date != run.date ||
        request_overrides(project.load_run_context.vars) != overrides)
        return nullptr;
    return plan;
}

}  // namespace kiv
