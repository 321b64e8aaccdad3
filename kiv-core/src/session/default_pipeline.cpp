/*
 * Gathers what a Binding's pipeline needs: a connection resolver and a macro setup built from the
 * given project, and the two output functions plugged in as they are. The steps are then moved
 * into one pipeline.
 */
#include "kiv-core/src/session/default_pipeline.h"

#include "kiv-core/src/binding/connection_resolver.h"
#include "kiv-core/src/binding/run_binding.h"
#include "kiv-core/src/outputs/destinations.h"
#include "kiv-core/src/outputs/finish_binding.h"
#include "kiv-core/src/project/project.h"
#include "kiv-core/src/render/macro_files.h"

namespace kiv {

BindingPipeline default_pipeline(const Project& project) {
    PipelineSteps steps;
    steps.resolver = make_connection_resolver(project);
    steps.macros =
        read_macro_setup(project.project_folder, project.macro_files, project.packages, project.file_texts);
    steps.resolve_destinations = resolve_destinations;
    steps.finish_binding = finish_binding;
    return binding_pipeline(std::move(steps));
}

}  // namespace kiv
