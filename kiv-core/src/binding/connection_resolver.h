#pragma once
// The project's connection resolver as a run makes it: the profiles of the load, plugins found
// among the project's declared plugin packages, and settings with their templates rendered.

#include <filesystem>
#include <memory>
#include <vector>

#include "kiv-core/src/binding/connection_pool.h"

namespace kiv {

struct Project;

struct PluginDependency;

// The executable of the first declared plugin package that provides the plugin.
base::Result<PluginExecutable> find_declared_plugin(const std::filesystem::path& project_folder,
                                                    const std::vector<PluginDependency>& dependencies,
                                                    const PluginId& id);
base::Result<PluginExecutable> find_project_plugin(const Project& project, const PluginId& id);

std::shared_ptr<const ConnectionResolver> make_connection_resolver(const Project& project);

}  // namespace kiv
