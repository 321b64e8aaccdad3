#pragma once
// The pipeline of one Binding, from its variables to its last statement: connections decided,
// every query rendered into the compiled folder, sessions checked and statements run into the
// spool, then the output stage. A dry run renders and describes the Binding; a check hands the
// rendered statements to the live checks; an unmanaged report runs only reading statements.

#include <functional>
#include <memory>

#include "kiv-core/src/binding/binding_record.h"
#include "kiv-core/src/binding/run_error.h"

namespace kiv {

struct BindingState;
struct ConnectionResolver;
struct MacroSetup;

// The steps that other parts of the run engine own. An unset step does nothing (the output
// stage then only closes the Binding's sessions).
struct PipelineSteps {
    std::shared_ptr<const ConnectionResolver> resolver;
    // The project's macro files as the run read them; none: every Renderer reads them again.
    std::shared_ptr<const MacroSetup> macros;
    // Renders each output's destinations into the Binding's output states.
    std::function<RunResult<>(BindingState&)> resolve_destinations;
    // Writes, checks and delivers the outputs after the last statement.
    std::function<RunResult<>(BindingState&)> finish_binding;
};

RunResult<> run_binding(BindingState& state, const PipelineSteps& steps);

// `run_binding` as the pipeline that `binding_runner` runs each Binding through.
BindingPipeline binding_pipeline(PipelineSteps steps);

}  // namespace kiv
