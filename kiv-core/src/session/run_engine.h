#pragma once
// The run engine as `run`, `compile` and `validate` call it: the services that planning reads
// of the loaded project, and the engine call with the default Binding pipeline.

#include "kiv-core/src/run/binding_result.h"
#include "kiv-core/src/run/plan_services.h"
#include "kiv-core/src/run/run_request.h"

namespace kiv {

struct Project;
class RunReporter;

PlanServices plan_services(const Project& project);

// Plans the request and runs every planned Binding through the default pipeline; returns once
// every run thread has ended.
RunOutcome run_engine(const Project& project, const RunRequest& request, RunReporter& reporter);

}  // namespace kiv
