#pragma once
// What `run`, `compile` and `validate` share on their way into the run engine: the selection
// text, the services that planning reads of the loaded project, and the engine call with the
// Binding pipeline.

#include <optional>
#include <string>
#include <vector>

#include "kiv-cli/src/args/project_args.h"
#include "kiv-core/src/run/binding_result.h"
#include "kiv-core/src/run/plan_services.h"
#include "kiv-core/src/run/run_request.h"

namespace kiv {

struct Project;
class RunReporter;

// The `--select` words joined with single blanks when there are some, else the positional
// words; none when both are empty.
std::optional<std::string> selection_text(const std::vector<std::string>& select,
                                          const std::vector<std::string>& positional);

// The fields that every project command fills alike: the target, the variables, the time zone,
// the run date and the scheduled instant.
RunRequest project_request(const ProjectArgs& args);

PlanServices plan_services(const Project& project);

// Plans the request and runs every planned Binding through the Binding pipeline; returns once
// every run thread has ended.
RunOutcome run_engine(const Project& project, const RunRequest& request, RunReporter& reporter);

}  // namespace kiv
