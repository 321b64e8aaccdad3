/*
 * Goes through the declared packages in order, resolves each to its installed executables and
 * returns the first one whose provided ids contain the wanted plugin. A `local:` package bypasses
 * the plugin folder and its file is asked directly; for the others, the lock file's pin and the
 * declared requirement steer the choice among what the folder scan finds. The overloads without a
 * scan make one and pass it on, so that several lookups can share a single scan. Nothing is
 * installed here: an absent package comes back as an empty list, which the search turns into an
 * error text.
 */
#include "kiv-core/src/plugins/plugin_provider.h"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "kiv-core/src/packages/lock_file.h"
#include "kiv-core/src/packages/plugin_declarations.h"
#include "kiv-core/src/plugins/installed_choice.h"
#include "kiv-core/src/project/project.h"
#include "kiv-protocol/src/install/plugin_folder_scan.h"
#include "kiv-protocol/src/install/plugin_folders.h"
#include "kiv-protocol/src/install/plugin_provides.h"

namespace kiv {

namespace {

namespace fs = std::filesystem;

base::Result<std::vector<InstalledPlugin>> resolve_local(const fs::path& project_folder,
                                                         const PluginDependency& dependency) {
    const std::optional<fs::path> file = local_package_file(project_folder, dependency);
    if (!file)
        return base::fail(fmt::format(
            "the plugin package `{}` is declared `local: {}`, but there's no file at {}", dependency.name,
            dependency.source.value, (project_folder / dependency.source.value).string()));
    auto provides = ask_plugin_provides(*file);
    if (!provides) return std::unexpected(provides.error());
    // Exactly one entry, without a version. A `local:` package thus never gives the empty list
    // that means "not installed"; its missing file has already failed above.
    return std::vector<InstalledPlugin>{{dependency.name, *file, std::move(*provides), std::nullopt}};
}

std::string plugin_description(const PluginId& plugin) {
    return fmt::format("the {} plugin `{}`", plugin_kind_text(plugin.kind), plugin.name);
}

}  // namespace

std::map<std::string, LockedPlugin> readable_lock_pins(const fs::path& project_folder) {
    auto lock = read_lock_file(project_folder);
    return lock ? std::move(lock->plugins) : std::map<std::string, LockedPlugin>{};
}

base::Result<std::vector<InstalledPlugin>> resolve_plugin_package(
    const fs::path& project_folder, const std::map<std::string, LockedPlugin>& pins,
    const PluginDependency& dependency) {
    PluginFolderScan plugin_folder(plugins_dir(project_folder));
    return resolve_plugin_package(plugin_folder, project_folder, pins, dependency);
}

base::Result<std::vector<InstalledPlugin>> resolve_plugin_package(
    PluginFolderScan& plugin_folder, const fs::path& project_folder,
    const std::map<std::string, LockedPlugin>& pins, const PluginDependency& dependency) {
    // Decided before the pins are looked at, so a pin under the same name has no say over a
    // `local:` file.
    if (dependency.source.kind == PluginSourceKind::local) return resolve_local(project_folder, dependency);
    // Null when no pin applies to this declaration; the requirement alone then chooses the
    // version.
    const LockedPlugin* pin = usable_pin(pins, dependency);
    return select_installed(plugin_folder, dependency.name, version_requirement(dependency),
                            pin ? std::optional(pin->version) : std::nullopt);
}

std::expected<ResolvedPlugin, ProviderError> find_plugin_provider(
    const fs::path& project_folder, const std::vector<PluginDependency>& dependencies,
    const PluginId& plugin) {
    PluginFolderScan plugin_folder(plugins_dir(project_folder));
    return find_plugin_provider(plugin_folder, project_folder, dependencies, plugin);
}

std::expected<ResolvedPlugin, ProviderError> find_plugin_provider(
    PluginFolderScan& plugin_folder, const fs::path& project_folder,
    const std::vector<PluginDependency>& dependencies, const PluginId& plugin) {
    // Read once for the whole search, so that all packages are judged by the same pins.
    const std::map<std::string, LockedPlugin> pins = readable_lock_pins(project_folder);
    std::vector<std::string> missing;
    for (const PluginDependency& dependency : dependencies) {
        auto installed = resolve_plugin_package(plugin_folder, project_folder, pins, dependency);
        // An error ends the search at once, even if a later package provides the plugin, since
        // this earlier one might have been the provider. The flag is set for the same reason.
        if (!installed) return std::unexpected(ProviderError{installed.error().message, true});
        if (installed->empty()) {
            // An absent package doesn't end the search. With `a` absent and `b` installed and
            // providing the plugin, `b` is the result and `a` goes unmentioned; the name is used
            // only if no package matches.
            missing.push_back(fmt::format("`{}`", dependency.name));
            continue;
        }
        for (const InstalledPlugin& entry : *installed)
            if (std::ranges::find(entry.provides, plugin) != entry.provides.end())
                return ResolvedPlugin{entry.executable, plugin, dependency.name};
    }
    // Nothing is absent: the declared packages were all resolved and none lists the plugin, or no
    // package is declared at all. Hence the flag is false.
    if (missing.empty())
        return std::unexpected(ProviderError{
            fmt::format("no plugin package the project declares provides {}", plugin_description(plugin)),
            false});
    // One missing package reads "the plugin package `a` isn't installed", two read "the plugin
    // packages `a`, `b` aren't installed".
    const bool one = missing.size() == 1;
    return std::unexpected(ProviderError{
        fmt::format(
            "{} isn't installed: the plugin package{} {} {} (looked in {}); run `kiv deps` to install "
            "the project's plugins",
            plugin_description(plugin), one ? "" : "s", fmt::join(missing, ", "),
            one ? "isn't installed" : "aren't installed", plugin_folder.folder().string()),
        true});
}

std::shared_ptr<PluginFolderScan> project_plugin_folder(const Project& project) {
    if (project.plugin_folder) return project.plugin_folder;
    // A scan made here isn't stored in the project, so a second call makes another; a caller with
    // several lookups should hold on to the pointer.
    return std::make_shared<PluginFolderScan>(plugins_dir(project.project_folder));
}

}  // namespace kiv
