#include "kiv-cli/src/commands/binding_pipeline.h"

#include "kiv-core/src/run/binding_state.h"

namespace kiv {

// The pipeline that renders, runs and delivers a Binding is not part of this build yet: each
// Binding fails with a message that says so, and its run is recorded like any failed one.
BindingPipeline command_pipeline(const Project&) {
    return [](BindingState&) -> RunResult<> {
        return run_failure(DiagnosticCode::run_failed,
                           "rendering and running a Binding isn't built yet in this version of kiv");
    };
}

}  // namespace kiv
