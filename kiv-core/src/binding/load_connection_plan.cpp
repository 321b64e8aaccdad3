#include "kiv-core/src/binding/load_connection_plan.h"

#include <optional>
#include <string>
#include <utility>

#include "kiv-core/src/dates/instant.h"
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

// The zone the load's renders of the report saw; none when the load's request names none.
std::optional<dates::Zone> load_zone(const Project& project, const BindingOrigin& origin) {
    const RenderRequest& load = project.load_run_context;
    auto calendar = resolve_timezone(project, origin, load.timezone, load.schedule);
    if (!calendar) return std::nullopt;
    return std::move(calendar->tz);
}

// The date the load's renders saw in the zone; none when the clock may have passed midnight in
// it since they began.
std::optional<dates::Day> load_date(const Project& project, const dates::Zone& zone) {
    const RenderRequest& load = project.load_run_context;
    if (load.run_date || load.scheduled_at) return local_date_in_zone(zone, load.run_date, load.scheduled_at);
    const dates::Day today = dates::local_of(current_instant(), zone).day;
    if (dates::local_of(project.load_run_started, zone).day != today) return std::nullopt;
    return today;
}

// Whether every render of the Binding sees the run values the load's renders saw: target,
// schedule, --var overrides, scheduled instant, zone and date (the clock's `now` excepted, which
// no two renders share).
bool same_run_values(const Project& project, const BindingOrigin& origin, const RunContext& run,
                     const VarOverrides& overrides) {
    const RenderRequest& load = project.load_run_context;
    if (load.target != run.target || load.schedule != run.schedule || load.scheduled_at != run.scheduled_at ||
        load.now)
        return false;
    if (request_overrides(load.vars) != overrides) return false;
    const auto zone = load_zone(project, origin);
    if (!zone || zone->name != run.calendar.tz.name) return false;
    return load_date(project, *zone) == run.date;
}

}  // namespace

const ResolvedConnections* load_connection_plan(const Project& project, const Report& report, const Set& set,
                                                const nlohmann::ordered_json& vars,
                                                const RenderRequest& request) {
    const Set* loaded = unchanged_set(report, set, vars);
    if (!loaded || request.now) return nullptr;
    const BindingOrigin origin = binding_origin(report, set);
    auto run = build_run_context(project, origin, request, current_instant());
    if (!run || !same_run_values(project, origin, *run, request_overrides(request.vars))) return nullptr;
    return loaded->connections.get();
}

const ResolvedConnections* load_connection_plan(const Project& project, const Report& report, const Set& set,
                                                const nlohmann::ordered_json& vars, const RunContext& run,
                                                const VarOverrides& overrides) {
    const Set* loaded = unchanged_set(report, set, vars);
    if (!loaded || !same_run_values(project, binding_origin(report, set), run, overrides)) return nullptr;
    return loaded->connections.get();
}

}  // namespace kiv
