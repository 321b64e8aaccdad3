#pragma once
// The project's connection resolver as a run makes it: the profiles of the load, installed
// plugins found in the project's plugin folder, and settings with their templates rendered.

#include <filesystem>
#include <memory>

#include "kiv-core/src/run/connection_pool.h"

namespace kiv {

struct Project;

// The first installed executable in the plugin folder that provides the plugin, or "the {kind}
// plugin `{name}` isn't installed (looked in {folder}); run `kiv deps` to install the project's
// plugins".
base::Result<PluginExecutable> find_installed_plugin(const std::filesystem::path& plugin_folder,
                                                     const PluginId& id);

std::shared_ptr<const ConnectionResolver> make_connection_resolver(const Project& project);

}  // namespace kiv
