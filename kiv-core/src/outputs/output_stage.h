#pragma once
// What the output steps of a Binding run read of its state: the Binding's declarations, the
// project folder, and how they reach plugins and the template environment.

#include <filesystem>
#include <memory>
#include <vector>

#include "kiv-core/src/binding/binding_state.h"
#include "kiv-core/src/binding/connection_pool.h"
#include "kiv-core/src/binding/run_error.h"
#include "kiv-core/src/project/report.h"
#include "kiv-protocol/src/host/plugin_process.h"
#include "kiv-protocol/src/wire/identity.h"
#include "lib/base/result.h"

namespace kiv {

class Renderer;

const std::vector<Output>& binding_outputs(const BindingState& state);
const std::vector<Query>& binding_queries(const BindingState& state);
const std::filesystem::path& project_folder(const BindingState& state);

// The installed executable that provides a plugin, through the Binding's connection resolver
// (the project's plugin folder), or why there is none.
base::Result<PluginExecutable> plugin_context(const BindingState& state, const PluginId& id);

// The plugin for an output step, its lines going to the Binding's log: one the run keeps idle
// when it has one, else one started now.
PluginResult<PluginProcess> output_plugin(const BindingState& state, const PluginExecutable& found);
// Done with an output step's plugin that answered every request: kept for the run's later
// outputs when the run keeps plugins, else closed.
void release_output_plugin(const BindingState& state, PluginProcess plugin);

// The Binding's renderer for no connection; fails when it can't be built.
RunResult<std::shared_ptr<Renderer>> output_renderer(const BindingState& state);

}  // namespace kiv
