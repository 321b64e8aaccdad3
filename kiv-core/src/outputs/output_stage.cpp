/*
 * Gives the output steps their way to declarations, plugins and the renderer. A step finds an
 * executable with plugin_context, gets a process from output_plugin and hands it back through
 * release_output_plugin; the last two use the same idle store and project folder. The accessors
 * return references into the state's context, which must outlive their use.
 */
#include "kiv-core/src/outputs/output_stage.h"

#include "kiv-core/src/binding/connection_resolver.h"
#include "kiv-core/src/project/project.h"
#include "kiv-core/src/run/run_plan.h"
#include "kiv-core/src/run/run_request.h"
#include "kiv-protocol/src/host/idle_plugins.h"

namespace kiv {

const std::vector<Output>& binding_outputs(const BindingState& state) {
    return state.context.binding->set.outputs;
}

const std::vector<Query>& binding_queries(const BindingState& state) {
    return state.context.binding->set.queries;
}

const std::filesystem::path& project_folder(const BindingState& state) {
    return state.context.project->project_folder;
}

// Prefers the resolver the pool already has; if any link to it is missing, one is made from the
// project for this call alone.
base::Result<PluginExecutable> plugin_context(const BindingState& state, const PluginId& id) {
    if (state.pool && state.pool->resolver && state.pool->resolver->find_plugin)
        return state.pool->resolver->find_plugin(id);
    return make_connection_resolver(*state.context.project)->find_plugin(id);
}

PluginResult<PluginProcess> output_plugin(const BindingState& state, const PluginExecutable& found) {
    return take_or_start_plugin(state.context.request->idle_plugins, found.executable, found.plugin,
                                plugin_log_handler(state.context.sink), project_folder(state));
}

void release_output_plugin(const BindingState& state, PluginProcess plugin) {
    release_plugin(state.context.request->idle_plugins, std::move(plugin), project_folder(state));
}

RunResult<std::shared_ptr<Renderer>> output_renderer(const BindingState& state) {
    // A missing renderer factory becomes a run failure here instead of a call on an empty one.
    if (!state.output_renderer)
        return run_failure(DiagnosticCode::render_failed, "the Binding has no template environment");
    return state.output_renderer();
}

}  // namespace kiv
