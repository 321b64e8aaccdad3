#pragma once
// The bookkeeping around one Binding run, once its context is made: the run lock, the run folder
// with its log, the pipeline, the final status, `run_results.json`, `current`, pruning and the
// removal of the spooled results. Dry runs and checks run the same pipeline without any of the
// bookkeeping.

#include <functional>
#include <vector>

#include "kiv-core/src/binding/binding_state.h"
#include "kiv-core/src/binding/run_error.h"
#include "kiv-core/src/run/binding_result.h"
#include "kiv-core/src/run/plan_services.h"
#include "kiv-core/src/run/start_run.h"

namespace kiv {

// What runs inside the bookkeeping: the Binding pipeline.
using BindingPipeline = std::function<RunResult<>(BindingState&)>;

// Never fails: every failure ends in the result's status and error, or is sent as a warning. The
// run id and run folder of the context are settled here, when the run folder is created under
// the lock; the pipeline sees them settled. A context with a setup error runs no pipeline.
BindingResult record_run(BindingContext& context, const BindingPipeline& pipeline);

// The result of a Binding that ended with this status and error.
BindingResult summarize_result_sets(const BindingState& state, RunStatus status,
                                    const std::optional<RunError>& error);

// Each planned Binding of the run through `make_binding_context` and `record_run`.
RunOneBinding binding_runner(const Project& project, const PlanServices& services, const RunRequest& request,
                             BindingPipeline pipeline);

}  // namespace kiv
