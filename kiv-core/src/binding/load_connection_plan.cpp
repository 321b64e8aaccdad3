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

// The loaded Set this one was copied from, when planning copied it unchanged.
const Set* loaded_set(const Report& report, const Set& set) {
    if (!set.connections) return nullptr;
    for (const Set& loaded : report.sets) {
        if (loaded.connections != set.connections) continue;
        const bool same = loaded.name == set.name && loaded.profile == set.profile &&
                          loaded.profile_origin == set.profile_origin && loaded.locale == set.locale &&
                          loaded.vars == set.vars;
        return same ? &loaded : nullptr;
    }
    return nullptr;
}

std::optional<dates::Zone> render_zone(const Project& project, const BindingOrigin& origin,
                                       const RenderRequest& request) {
    auto calendar = resolve_timezone(project, origin, request.timezone, request.schedule);
    if (!calendar) return std::nullopt;
    return std::move(calendar->tz);
}

// The date the renders of the request see in the zone; none when the clock may have passed
// midnight in it since the load's renders began.
std::optional<dates::Day> render_date(const RenderRequest& request, const dates::Zone& zone,
                                      dates::Instant load_started, dates::Instant now) {
    if (request.run_date || request.scheduled_at)
        return local_date_in_zone(zone, request.run_date, request.scheduled_at);
    const dates::Day today = dates::local_of(now, zone).day;
    if (dates::local_of(load_started, zone).day != today) return std::nullopt;
    return today;
}

// Whether both requests give every render of the Binding the same run values: target, schedule,
// --var overrides, scheduled instant, zone and date (the clock's `now` excepted, which no two
// renders share).
bool same_run_values(const Project& project, const BindingOrigin& origin, const RenderRequest& load,
                     const RenderRequest& request) {
    if (load.target != request.target || load.schedule != request.schedule ||
        load.scheduled_at != request.scheduled_at || load.now || request.now)
        return false;
    if (request_overrides(load.vars) != request_overrides(request.vars)) return false;
    const auto zone = render_zone(project, origin, load);
    const auto request_zone = render_zone(project, origin, request);
    if (!zone || !request_zone || zone->name != request_zone->name) return false;
    const dates::Instant now = current_instant();
    const auto load_date = render_date(load, *zone, project.load_run_started, now);
    return load_date && load_date == render_date(request, *zone, project.load_run_started, now);
}

}  // namespace

const ResolvedConnections* load_connection_plan(const Project& project, const Report& report, const Set& set,
                                                const nlohmann::ordered_json& vars,
                                                const RenderRequest& request) {
    const Set* loaded = loaded_set(report, set);
    if (!loaded || vars != loaded->vars) return nullptr;
    const BindingOrigin origin{
        .report = report.name, .report_timezone = report.timezone, .set = set.name, .locale = set.locale};
    if (!same_run_values(project, origin, project.load_run_context, request)) return nullptr;
    return loaded->connections.get();
}

}  // namespace kiv
