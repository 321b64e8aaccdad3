#pragma once
// Installing one plugin package that a project declares, from the index of its source: the
// version that kiv.lock pins, or else the newest one its requirement accepts for this platform.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "kiv-core/src/plugins/install_plugin_archive.h"

namespace kiv {

struct PluginDependency;

// The package of the declared name in the index, then its version: the pin's (`pin` is given only
// while it names the declared source), always installed anew since the caller found it missing;
// else the newest that the requirement accepts, which counts as current without a download when
// it is a bare executable whose installed file still has the registry's checksum. A package of
// the default registry goes through the per-user folder (`install_plugin_version`); any other
// straight into the plugin folder. The pin returned has no `from`.
base::Result<PluginInstallResult> install_declared_plugin(const std::filesystem::path& plugins_folder,
                                                          const Index& index,
                                                          const PluginDependency& dependency,
                                                          const LockedPlugin* pin);

// Every package of the index, in order, that provides a plugin of that name of any kind, each
// written "`{name}`".
std::vector<std::string> find_providing_packages(const Index& index, std::string_view plugin_name);

}  // namespace kiv
