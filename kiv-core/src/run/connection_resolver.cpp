/*
 * Builds the resolver through which a run reaches profiles, plugins and connection settings. Its
 * plugin lookup scans the project's plugin folder anew on each call and returns an error naming
 * the missing plugin when nothing there provides it.
 */
#include "kiv-core/src/run/connection_resolver.h"

#include <algorithm>

#include <fmt/format.h>

#include "kiv-core/src/project/project.h"
#include "kiv-protocol/src/install/plugin_folders.h"
#include "kiv-protocol/src/install/plugin_scan.h"

namespace kiv {

base::Result<PluginExecutable> find_installed_plugin(const std::filesystem::path& plugin_folder,
                                                     const PluginId& id) {
    for (const auto& installed : scan_plugin_folder(plugin_folder)) {
        // The first match in scan order wins when several installed plugins provide the same id.
        if (std::ranges::find(installed.provides, id) != installed.provides.end())
            return PluginExecutable{installed.executable, id};
    }
    return base::fail(
        fmt::format("the {} plugin `{}` isn't installed (looked in {}); run `kiv deps` to install the "
                    "project's plugins",
                    plugin_kind_text(id.kind), id.name, plugin_folder.string()));
}

std::shared_ptr<const ConnectionResolver> make_connection_resolver(const Project& project) {
    auto resolver = std::make_shared<ConnectionResolver>();
    // A plain pointer into `project`, which must therefore outlive the resolver.
    resolver->profiles = &project.profiles;
    resolver->project_folder = project.project_folder;
    // The folder is stored in the closure itself, so this lookup doesn't depend on `project`
    // staying alive.
    resolver->find_plugin = [folder = plugins_dir(project.project_folder)](const PluginId& id) {
        return find_installed_plugin(folder, id);
    };
    resolver->render_settings = [](const ConnectionEntry& entry) -> base::Result<nlohmann::ordered_json> {
        return entry.settings;
    };
    return resolver;
}

}  // namespace kiv
