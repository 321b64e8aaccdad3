#pragma once
// Which installed version of a declared plugin package a project uses: the version its kiv.lock
// pin names, else the newest one its requirement accepts.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kiv-protocol/src/install/plugin_scan.h"
#include "lib/semver/requirement.h"
#include "lib/semver/version.h"

namespace kiv {

class PluginFolderScan;
struct LockedPlugin;
struct PluginDependency;

// The file a `local:` declaration names, resolved against the project folder; none when it is
// not an existing file (a folder doesn't count).
std::optional<std::filesystem::path> local_package_file(const std::filesystem::path& project_folder,
                                                        const PluginDependency& dependency);

// Whether the package comes from the default registry.
bool is_registry_source(const PluginDependency& dependency);

// The declared requirement; one that is empty or doesn't parse accepts any version.
semver::Requirement version_requirement(const PluginDependency& dependency);

// The package's pin in kiv.lock while it still names the declared source; a pin written for
// another source is stale and counts as none.
const LockedPlugin* usable_pin(const std::map<std::string, LockedPlugin>& pins,
                               const PluginDependency& dependency);

// With a pin, the installed version equal to it in every part, else the package's loose
// executables. Without one, the newest version the requirement accepts; failing that the newest
// pre-release whose release the requirement accepts; failing that the loose executables. Never
// fails: the answer may be empty.
std::vector<InstalledPlugin> select_installed(const std::filesystem::path& plugin_folder,
                                              std::string_view package,
                                              const semver::Requirement& requirement,
                                              const std::optional<semver::Version>& pinned);
std::vector<InstalledPlugin> select_installed(PluginFolderScan& plugin_folder, std::string_view package,
                                              const semver::Requirement& requirement,
                                              const std::optional<semver::Version>& pinned);

}  // namespace kiv
