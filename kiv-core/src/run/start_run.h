#pragma once
// The entry of a run: plan on the main thread, run the planned Bindings on the run worker, and
// hand every event to the reporter until all run threads have ended.

#include <functional>
#include <vector>

#include "kiv-core/src/run/binding_result.h"
#include "kiv-core/src/run/binding_threads.h"
#include "kiv-core/src/run/plan_services.h"
#include "kiv-core/src/run/run_event_sink.h"
#include "kiv-core/src/run/run_plan.h"
#include "kiv-core/src/run/run_shared.h"

namespace kiv {

struct Project;
struct RunRequest;
class RunReporter;

// Prepares one planned Binding's folders and records its run; never fails.
using RunOneBinding = std::function<BindingResult(const PlannedBinding& binding, const RunEventSink& sink,
                                                  const RunShared& shared)>;

// The run worker: the queue's limits from the plan and the profiles, then the Bindings in
// sequence or on Binding threads; the results in plan order.
std::vector<BindingResult> run_worker(const Project& project, const PlanServices& services,
                                      const RunPlan& plan, const RunRequest& request,
                                      const RunEventSink& sink, const RunOneBinding& run_one);

// Returns once every run thread has ended. A planning failure is the outcome's error, with no
// reporter call and no thread.
RunOutcome start_run(const Project& project, const PlanServices& services, const RunRequest& request,
                     RunReporter& reporter, const RunOneBinding& run_one);

}  // namespace kiv
