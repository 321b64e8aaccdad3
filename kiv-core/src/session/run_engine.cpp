/*
 * Connects a loaded project to the run engine. Planning reaches the project through a set of
 * services: schedule declarations, selector resolving and the connections for rendering. The same
 * services go to the planner and to the runner of the Bindings, which adds the default pipeline.
 * The services refer to the project and don't own it, so it must outlive them.
 */
#include "kiv-core/src/session/run_engine.h"

#include <nlohmann/json.hpp>

#include "kiv-core/src/binding/binding_record.h"
#include "kiv-core/src/binding/load_connection_plan.h"
#include "kiv-core/src/project/project.h"
#include "kiv-core/src/render/render_connections.h"
#include "kiv-core/src/render/run_context_builder.h"
#include "kiv-core/src/run/start_run.h"
#include "kiv-core/src/selectors/selector.h"
#include "kiv-core/src/session/default_pipeline.h"
#include "kiv-core/src/variables/var_value.h"
#include "kiv-protocol/src/host/idle_plugins.h"

namespace kiv {
namespace {

// Translates the planner's context into the request that connection rendering takes. Variables are
// parsed into values, and a missing run date or scheduled time leaves the request's own field
// untouched.
RenderRequest render_request(const ConnectionRenderContext& context) {
    RenderRequest request;
    request.target = context.target;
    request.timezone = context.timezone;
    request.schedule = context.schedule;
    for (const auto& [name, value] : context.vars) request.vars[name] = parse_var_value(value);
    if (context.run_date) request.run_date = dates::day_of(*context.run_date);
    if (context.scheduled_at) request.scheduled_at = dates::instant_of(*context.scheduled_at);
    return request;
}

RenderConnections render_connections(const Project& project, const Report& report, const Set& set,
                                     const nlohmann::ordered_json& vars,
                                     const ConnectionRenderContext& context) {
    const RenderRequest request = render_request(context);
    const ResolvedConnections* plan = load_connection_plan(project, report, set, vars, request);
    // Declared outside the branch because `plan` may point to it until the end of the function.
    ResolvedConnections resolved;
    // A plan decided at load is used when there is one for this request; only otherwise are the
    // connections resolved here.
    if (!plan) {
        resolved = resolve_render_connections(project, report, set, vars, request);
        plan = &resolved;
    }
    RenderConnections connections;
    // One entry for each query in plan order, so entry i belongs to query i. A query without a
    // connection must keep its empty entry, or the later ones would shift.
    for (const ResolvedQuery& query : plan->queries)
        connections.query_connections.push_back(query.connection);
    connections.destination_profiles = plan->destination_profiles;
    connections.default_profile = plan->profile;
    return connections;
}

}  // namespace

PlanServices plan_services(const Project& project) {
    PlanServices services;
    for (const Schedule& schedule : project.schedules)
        services.schedules.push_back(ScheduleDecl{schedule.name, schedule.vars, schedule.timezone});
    services.resolve_selector =
        [&project](std::string_view selector) -> base::Result<std::vector<const Report*>> {
        auto reports = resolve_selector(project, selector);
        // The structured selector error ends here; planning gets only its wording.
        if (!reports) return base::fail(selector_error_text(reports.error()));
        return std::move(*reports);
    };
    services.resolve_render_connections = [&project](const Report& report, const Set& set,
                                                     const nlohmann::ordered_json& vars,
                                                     const ConnectionRenderContext& context) {
        return render_connections(project, report, set, vars, context);
    };
    return services;
}

RunOutcome run_engine(const Project& project, const RunRequest& request, RunReporter& reporter) {
    // Kept in a local because both the planning and the Binding runner use it until the run has
    // ended.
    const PlanServices services = plan_services(project);
    RunOutcome outcome = start_run(project, services, request, reporter,
                                   binding_runner(project, services, request, default_pipeline(project)));
    // Closes the started plugins that no Binding took. It must wait for the run to end, since
    // until then a Binding may still come for one.
    if (request.idle_plugins) request.idle_plugins->close_all();
    return outcome;
}

}  // namespace kiv
