/*
 * Puts the selected version of a package into the plugins folder if needed, then starts the plugin
 * once, asks for its connection fields and closes it. The version has to be chosen first, because
 * the folder's path is built from it.
 */
#include "kiv-core/src/init/plugin_setup.h"

#include <fmt/format.h>

#include "kiv-protocol/src/host/handshake.h"
#include "kiv-protocol/src/host/plugin_calls.h"
#include "kiv-protocol/src/install/plugin_folders.h"
#include "kiv-protocol/src/install/plugin_manifest.h"

namespace kiv {

base::Result<std::vector<ConnectionField>> install_plugin_for_init(const RegistryPackage& package,
                                                                   const PluginId& plugin,
                                                                   const PluginInstaller& installer) {
    const std::optional<semver::Version> version = installer.select_version(package);
    if (!version)
        return base::fail(
            fmt::format("no release of the plugin package `{}` for {}", package.name, installer.platform));
    const std::filesystem::path plugins = plugins_dir(std::nullopt);
    const std::filesystem::path folder = package_dir(plugins, package.name, *version);
    // The manifest is the sign of a finished install: a folder without a readable one goes through
    // the installer again, and with one neither `install` nor the `installed` notice is called.
    if (!read_plugin_manifest(folder)) {
        if (auto installed = installer.install(plugins, package, *version); !installed)
            return std::unexpected(installed.error());
        installer.installed(
            fmt::format("plugin package `{}` {}", package.name, semver::version_text(*version)));
    }
    // Read again on both paths, since the installer returns success or failure alone and the
    // executable to start is named in the manifest.
    const std::optional<PluginManifest> manifest = read_plugin_manifest(folder);
    if (!manifest)
        return base::fail(fmt::format("{} has no plugin manifest after installing", folder.string()));

    // The plugin's log lines are of no use to the dialogue.
    auto process = plugin_handshake(folder / manifest->executable, plugin, nullptr, std::nullopt);
    if (!process) return base::fail(fmt_plugin_error(process.error()));
    auto fields = describe_connection_fields(*process);
    // A failure drops the handle, which ends the process; a failure to close politely is of no
    // consequence here.
    if (!fields) return base::fail(fmt_plugin_error(fields.error()));
    close_plugin(std::move(*process));
    return std::move(*fields);
}

}  // namespace kiv
