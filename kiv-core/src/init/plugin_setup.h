#pragma once
// Getting a chosen plugin ready for `kiv init`: its newest release for this platform installed
// into the plugins folder used without a project (unless that version is there already), then
// started once to tell its connection fields.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kiv-core/src/plugins/plugin_index.h"
#include "kiv-protocol/src/wire/fields.h"
#include "lib/base/result.h"
#include "lib/semver/version.h"

namespace kiv {

// What preparing a plugin needs of the registry's releases and of the installer; the command
// gives the real ones, tests their own.
struct PluginInstaller {
    // The platform key that names this platform's artifacts, for messages.
    std::string platform;
    // The version to install: the newest release with an artifact for this platform and a protocol
    // this program speaks, else the newest such pre-release; none when there is none.
    std::function<std::optional<semver::Version>(const RegistryPackage&)> select_version;
    // Downloads, checks and unpacks the version into the plugins folder, leaving its plugin.json;
    // the failure's own text.
    std::function<base::Result<void>(const std::filesystem::path& plugins_folder,
                                     const RegistryPackage& package, const semver::Version& version)>
        install;
    // Shows "plugin package `{}` {}" as the "Installed" line.
    std::function<void(std::string_view message)> installed;
};

// The plugin's connection fields in the order it declares them.
base::Result<std::vector<ConnectionField>> install_plugin_for_init(const RegistryPackage& package,
                                                                   const PluginId& plugin,
                                                                   const PluginInstaller& installer);

}  // namespace kiv
