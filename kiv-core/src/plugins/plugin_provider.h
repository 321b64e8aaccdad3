#pragma once
// From a project's declared plugin packages to the executable that provides a plugin.

#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kiv-protocol/src/install/plugin_scan.h"
#include "kiv-protocol/src/wire/identity.h"
#include "lib/base/result.h"

namespace kiv {

class PluginFolderScan;
struct LockedPlugin;
struct PluginDependency;
struct Project;

struct ResolvedPlugin {
    std::filesystem::path executable;
    PluginId plugin;
    std::string package;  // the declared package that provides it

    bool operator==(const ResolvedPlugin&) const = default;
};

struct ProviderError {
    std::string message;
    bool not_installed = false;  // a declared package that might provide it is missing

    bool operator==(const ProviderError&) const = default;
};

// A `local:` declaration is the file it names (relative to the project folder), asked what it
// provides; any other is the installed version that the lock pin or the requirement chooses.
// Fails only for a `local:` file that is missing or can't be asked.
base::Result<std::vector<InstalledPlugin>> resolve_plugin_package(
    const std::filesystem::path& project_folder, const std::map<std::string, LockedPlugin>& pins,
    const PluginDependency& dependency);
// The same, the project's plugin folder as it is scanned.
base::Result<std::vector<InstalledPlugin>> resolve_plugin_package(
    PluginFolderScan& plugin_folder, const std::filesystem::path& project_folder,
    const std::map<std::string, LockedPlugin>& pins, const PluginDependency& dependency);

// The first declared package, in declaration order, whose chosen executable provides the plugin.
// An unreadable kiv.lock counts as empty. Safe on several threads.
std::expected<ResolvedPlugin, ProviderError> find_plugin_provider(
    const std::filesystem::path& project_folder, const std::vector<PluginDependency>& dependencies,
    const PluginId& plugin);
std::expected<ResolvedPlugin, ProviderError> find_plugin_provider(
    PluginFolderScan& plugin_folder, const std::filesystem::path& project_folder,
    const std::vector<PluginDependency>& dependencies, const PluginId& plugin);

// The plugin folder as the project's command scans it, or a scan of its own for a project that
// has none.
std::shared_ptr<PluginFolderScan> project_plugin_folder(const Project& project);

// The pins of the project's kiv.lock; none when it can't be read.
std::map<std::string, LockedPlugin> readable_lock_pins(const std::filesystem::path& project_folder);

}  // namespace kiv
