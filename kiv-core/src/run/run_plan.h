#pragma once
// Planning a run: the Bindings that the schedule, the selector and `--set` cover, and which
// target every profile they use is on.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kiv-core/src/project/report.h"
#include "kiv-core/src/run/binding_result.h"
#include "kiv-core/src/run/plan_services.h"
#include "kiv-core/src/run/run_targets.h"
#include "lib/base/result.h"

namespace kiv {

struct Project;
struct RunRequest;
class RunReporter;

struct PlannedBinding {
    const Report* report = nullptr;  // inside the loaded project, which outlives the run
    Set set;                         // the Binding's own copy; no name: the report's own settings
};

struct RunPlan {
    std::vector<PlannedBinding> bindings;
    RunTargets targets;
};

// None when the run must not start; the reason is then the outcome's error. A report whose Set
// can't be chosen fails alone: its result is reported and put into the outcome at once.
std::optional<RunPlan> plan_run(const Project& project, const PlanServices& services,
                                const RunRequest& request, RunReporter& reporter, RunOutcome& outcome);

// The Sets one report runs with when no schedule is given, or the text of why none can be chosen.
base::Result<std::vector<Set>> resolve_sets(const Project& project, const Report& report,
                                            const RunRequest& request, RunReporter& reporter);

// The target every connection and destination profile of the planned Bindings uses, or the
// text of why the run can't start.
base::Result<RunTargets> resolve_binding_profiles(const Project& project, const PlanServices& services,
                                                  const std::vector<PlannedBinding>& bindings,
                                                  const RunRequest& request);

// The vars of the schedule the request names, when the project declares it; else empty.
nlohmann::ordered_json requested_schedule_vars(const PlanServices& services, const RunRequest& request);
ConnectionRenderContext connection_render_context(const Project& project, const RunRequest& request);
// The connections of one Binding's queries and outputs, rendered with its vars and the
// schedule's laid over them, as planning and the run worker both choose them.
RenderConnections binding_render_connections(const PlanServices& services, const PlannedBinding& binding,
                                             const nlohmann::ordered_json& schedule_vars,
                                             const ConnectionRenderContext& context);

// The message for a schedule name that the project doesn't declare.
std::string find_schedule(const std::vector<ScheduleDecl>& schedules, std::string_view name);

// "{target} ({from})", then "; {role} `{profile}`: {target}" for each profile on another target.
std::string describe_targets(const RunTargets& targets);
// When every profile sits on one target that isn't the run's: how to run on that one.
std::optional<std::string> target_mismatch_hint(const RunTargets& targets);

}  // namespace kiv
