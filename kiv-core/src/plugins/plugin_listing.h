#pragma once
// What `kiv plugin list` shows of each installed plugin package: what the scan of the plugin
// folder found, and what the plugin itself says when it is started and asked.

#include <array>
#include <filesystem>
#include <string>
#include <vector>

namespace kiv {

// PACKAGE, PROVIDES, VERSION, PROTOCOL, PATH
using PluginListRow = std::array<std::string, 5>;

// The project's plugin folder when the current folder holds kiv_project.yml, else the per-user
// one; only the current folder decides, not its parents.
std::filesystem::path listed_plugins_dir();

// One row per package the scan finds, in its order. Each plugin is started, asked and closed
// before the next one starts; one that fails shows its error in the PROTOCOL cell.
std::vector<PluginListRow> installed_plugin_rows(const std::filesystem::path& plugin_folder);

}  // namespace kiv
