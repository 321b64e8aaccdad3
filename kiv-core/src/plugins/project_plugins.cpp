/*
 * Collects the plugin ids that the declared packages are known to provide, then reports the uses
 * whose id isn't among them. The ids come from two places, the installed executables and the lock
 * file's pins. A single package about which neither says anything makes the collection incomplete,
 * and the check then stays silent rather than blame a use wrongly.
 */
#include "kiv-core/src/plugins/project_plugins.h"

#include <algorithm>

#include <fmt/format.h>

#include "kiv-core/src/config/diagnostics.h"
#include "kiv-core/src/packages/lock_file.h"
#include "kiv-core/src/plugins/installed_choice.h"
#include "kiv-core/src/plugins/plugin_provider.h"
#include "kiv-core/src/project/project.h"

namespace kiv {

namespace {

struct KnownProviders {
    std::vector<PluginId> plugins;
    bool incomplete = false;  // some package's plugins are unknown
};

KnownProviders known_providers(const Project& project) {
    const std::map<std::string, LockedPlugin> pins = readable_lock_pins(project.project_folder);
    // A package dropped for conflicting declarations may be the one that provides a plugin.
    KnownProviders known{{}, project.plugin_declarations_conflict};
    const std::shared_ptr<PluginFolderScan> plugin_folder = project_plugin_folder(project);
    for (const PluginDependency& dependency : project.plugin_dependencies) {
        auto installed = resolve_plugin_package(*plugin_folder, project.project_folder, pins, dependency);
        const LockedPlugin* pin = usable_pin(pins, dependency);
        // A failed resolve, such as a `local:` file that is gone, counts like a package that isn't
        // installed: no executable tells what it provides.
        const bool none_installed = !installed || installed->empty();
        // A package that isn't installed but whose pin lists plugins is still known. One without a
        // usable pin, or whose pin lists none, leaves a gap.
        if (none_installed && (!pin || pin->provides.empty())) known.incomplete = true;
        if (installed)
            for (const InstalledPlugin& entry : *installed)
                known.plugins.insert(known.plugins.end(), entry.provides.begin(), entry.provides.end());
        // Added for installed packages as well, so an id may appear twice; that does no harm, as
        // the list is only searched.
        if (pin) known.plugins.insert(known.plugins.end(), pin->provides.begin(), pin->provides.end());
    }
    return known;
}

}  // namespace

void resolve_project_plugins(const Project& project, Diagnostics& diagnostics) {
    const KnownProviders known = known_providers(project);
    if (known.incomplete) return;
    for (const PluginUse& use : project.plugin_uses) {
        // The use's type stands as the plugin's name, which gives an id of the same form as those
        // in the `provides` lists.
        const PluginId plugin{use.kind, use.type};
        if (std::ranges::find(known.plugins, plugin) != known.plugins.end()) continue;
        push_diagnostic(
            diagnostics,
            Diagnostic{
                Severity::error, DiagnosticCode::undeclared_plugin,
                fmt::format("{}, but no plugin package the project declares provides it — add the package "
                            "with the `{}` {} under `plugins:` in dependencies.yml, then run `kiv deps`",
                            use.used_by, use.type, plugin_kind_text(use.kind)),
                use.file, use.line, plugin});
    }
}

}  // namespace kiv
