/*
 * Runs a report from plan to results. start_run plans first and stops there if no plan comes back;
 * otherwise it hands run_planned a worker that calls run_worker. That works out the queue limits
 * and the shared folders, then lets run_bindings drive the planned Bindings through a
 * PlannedBindingRunner. The plan and the request are passed by reference all the way down, so they
 * have to outlive the worker.
 */
#include "kiv-core/src/run/start_run.h"

#include <fmt/format.h>

#include "kiv-core/src/project/project.h"
#include "kiv-core/src/run/connection_limits.h"
#include "kiv-core/src/run/run_loop.h"
#include "kiv-core/src/run/run_request.h"
#include "kiv-core/src/runs/run_folders.h"

namespace kiv {
namespace {

// Lets the queue speak of Bindings by their index in the plan: each method looks the index up, so
// it must be below the number of planned Bindings.
class PlannedBindingRunner : public BindingRunner {
  public:
    PlannedBindingRunner(const RunPlan& plan, const RunOneBinding& run_one)
        : plan_(plan), run_one_(run_one) {}

    run_events::BindingStarted started(std::size_t binding) const override {
        const PlannedBinding& planned = plan_.bindings[binding];
        return {planned.report->name, planned.set.name};
    }
    std::string label(std::size_t binding) const override {
        const PlannedBinding& planned = plan_.bindings[binding];
        return binding_label(planned.report->name, planned.set.name);
    }
    BindingResult run(std::size_t binding, const RunEventSink& sink, const RunShared& shared) override {
        return run_one_(plan_.bindings[binding], sink, shared);
    }
    // Makes an error result for a Binding that never ran, with the names filled in so that it can
    // still be told from the others.
    BindingResult not_started(std::size_t binding, const std::string& error) const override {
        const PlannedBinding& planned = plan_.bindings[binding];
        BindingResult result;
        result.report = planned.report->name;
        result.set = planned.set.name;
        // A Binding without a Set name takes the default name here, while `set` above stays empty.
        result.binding = planned.set.name.value_or(std::string(default_binding_name));
        result.status = RunStatus::error;
        result.error = error;
        result.error_code = DiagnosticCode::run_failed;
        return result;
    }

  private:
    // References, not copies: plan and callback must live as long as the runner, as they do in
    // run_worker.
    const RunPlan& plan_;
    const RunOneBinding& run_one_;
};

std::vector<std::vector<std::string>> binding_connections(const Project& project,
                                                          const PlanServices& services, const RunPlan& plan,
                                                          const RunRequest& request) {
    // Schedule vars and context depend on the request and project, not on the Binding, so they are
    // made once before the loop.
    const nlohmann::ordered_json schedule_vars = requested_schedule_vars(services, request);
    const ConnectionRenderContext context = connection_render_context(project, request);
    std::vector<std::vector<std::string>> connections;
    for (const PlannedBinding& binding : plan.bindings)
        connections.push_back(
            distinct_query_profiles(binding_render_connections(services, binding, schedule_vars, context)));
    return connections;
}

}  // namespace

std::vector<BindingResult> run_worker(const Project& project, const PlanServices& services,
                                      const RunPlan& plan, const RunRequest& request,
                                      const RunEventSink& sink, const RunOneBinding& run_one) {
    const QueueLimits limits =
        queue_limits(project.profiles, binding_connections(project, services, plan, request), request);
    RunShared shared;
    // An output_json of `out` puts the run under `<project folder>/out`; without one the project's
    // own target folder is used.
    shared.target_folder =
        request.output_json ? project.project_folder / *request.output_json : project.target_folder.path;
    shared.real_target_folder = absolute_path(project_folder_of(project), shared.target_folder);
    PlannedBindingRunner runner(plan, run_one);
    return run_bindings(limits, request.stop, sink, std::move(shared), runner);
}

RunOutcome start_run(const Project& project, const PlanServices& services, const RunRequest& request,
                     RunReporter& reporter, const RunOneBinding& run_one) {
    RunOutcome outcome;
    std::optional<RunPlan> plan = plan_run(project, services, request, reporter, outcome);
    // The outcome was passed to plan_run and is returned as it left it.
    if (!plan) return outcome;
    // The lambda captures this function's locals by reference, so it must not be called after
    // start_run returns.
    const RunWorker worker = [&](const RunEventSink& sink) {
        return run_worker(project, services, *plan, request, sink, run_one);
    };
    run_planned(reporter, plan->targets, plan->bindings.size(), request.stop, worker, outcome);
    return outcome;
}

}  // namespace kiv
