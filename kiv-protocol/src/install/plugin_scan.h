#pragma once
// The usable plugin executables in a plugin folder: loose executables placed directly in it, then
// the versions of each installed package (`<package>/<version>/plugin.json`).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kiv-protocol/src/wire/identity.h"
#include "lib/semver/version.h"

namespace kiv {

struct InstalledPlugin {
    std::string name;  // the package name, or the name part of a loose executable
    std::filesystem::path executable;
    std::vector<PluginId> provides;
    std::optional<semver::Version> version;  // none for a loose executable

    bool operator==(const InstalledPlugin&) const = default;
};

// Loose executables in path order (one that can't be asked provides nothing), then each package
// in path order with its versions lowest first. With a name, only that package name. Never fails:
// a folder that can't be listed gives nothing and a broken entry is left out.
std::vector<InstalledPlugin> scan_plugin_executables(const std::filesystem::path& plugin_folder,
                                                     std::optional<std::string_view> package_name);

std::vector<InstalledPlugin> scan_plugin_folder(const std::filesystem::path& plugin_folder);

// The folder's entries sorted by path, as a scan lists them; none when it can't be listed.
std::vector<std::filesystem::directory_entry> plugin_folder_entries(
    const std::filesystem::path& plugin_folder);

// scan_plugin_executables over the entries of a folder listed before.
std::vector<InstalledPlugin> scan_plugin_entries(const std::vector<std::filesystem::directory_entry>& entries,
                                                 std::optional<std::string_view> package_name);

}  // namespace kiv
