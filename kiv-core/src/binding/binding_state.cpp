/*
 * Builds the state a run starts from, with one output slot per declared output so both can be
 * indexed alike, and derives the spool's path from the context's run folder.
 */
#include "kiv-core/src/binding/binding_state.h"

#include "kiv-core/src/run/run_plan.h"
#include "kiv-core/src/runs/spool_removal.h"

namespace kiv {

BindingState initial_state(const BindingContext& context) {
    BindingState state(context);
    state.outputs.resize(context.binding->set.outputs.size());
    return state;
}

std::filesystem::path spool_folder(const BindingState& state) {
    return state.context.run_folder / spool_folder_name;
}

}  // namespace kiv
