/*
 * Turns a declared dependency into an installed package: it finds the package, settles on a
 * version, and hands both to one of two installers according to the source. A pin and a
 * requirement are alternative ways to the version, and only the second can end early, through
 * current_install. An unknown package or version fails before an installer is called.
 */
#include "kiv-core/src/plugins/install_declared_plugin.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "kiv-core/src/packages/plugin_declarations.h"
#include "kiv-core/src/plugins/install_checksums.h"
#include "kiv-core/src/plugins/installed_choice.h"
#include "kiv-core/src/plugins/package_lookup.h"
#include "kiv-core/src/plugins/platform_key.h"
#include "kiv-core/src/plugins/plugin_executable.h"
#include "kiv-core/src/plugins/version_selection.h"
#include "kiv-protocol/src/install/plugin_folders.h"
#include "kiv-protocol/src/install/plugin_manifest.h"

namespace kiv {

namespace {

namespace fs = std::filesystem;

// When the name belongs to a plugin inside other packages, the message names those packages, so
// the user can correct the declaration.
std::string missing_package_text(const Index& index, std::string_view name) {
    const std::vector<std::string> providers = find_providing_packages(index, name);
    if (providers.empty()) return fmt::format("the registry has no plugin package `{}`", name);
    return fmt::format(
        "the registry has no plugin package `{0}`; `{0}` is a plugin in {1}: declare that under `plugins:` "
        "instead",
        name, fmt::join(providers, ", "));
}

// A bare executable's registry checksum describes the installed file itself, so an intact
// install of the chosen version needs no download. An archive's checksum describes the archive.
std::optional<PluginInstallResult> current_install(const fs::path& plugins_folder,
                                                   const RegistryPackage& package,
                                                   const IndexVersion& version) {
    const auto artifact = version.artifacts.find(std::string(platform_key()));
    // An archive stops here, since comparing its checksum with the unpacked executable would tell
    // nothing about the install.
    if (artifact == version.artifacts.end() || is_archive_artifact(artifact->second)) return std::nullopt;
    const fs::path folder = package_dir(plugins_folder, package.name, version.version);
    std::optional<PluginManifest> manifest = read_plugin_manifest(folder);
    if (!manifest) return std::nullopt;
    // Without a registry checksum there is nothing to show that the file is intact, so the version
    // is installed again.
    if (artifact->second.sha256.empty() ||
        !sha256_matches(folder / manifest->executable, artifact->second.sha256))
        return std::nullopt;
    // The registry's checksums suffice here: the file on disk has just been matched against the
    // one for this platform.
    LockedPlugin pin{version.version, registry_checksums(version), std::nullopt,
                     std::move(manifest->provides)};
    return PluginInstallResult{std::move(pin), false, false};
}

}  // namespace

std::vector<std::string> find_providing_packages(const Index& index, std::string_view plugin_name) {
    std::vector<std::string> names;
    for (const RegistryPackage* package : collect_package_names(index, plugin_name))
        names.push_back(fmt::format("`{}`", package->name));
    return names;
}

base::Result<PluginInstallResult> install_declared_plugin(const fs::path& plugins_folder, const Index& index,
                                                          const PluginDependency& dependency,
                                                          const LockedPlugin* pin) {
    const RegistryPackage* package = find_registry_package(index, dependency.name);
    if (!package) return base::fail(missing_package_text(index, dependency.name));
    // Each branch below returns when it finds no version, so the pointer is set by the time an
    // installer uses it.
    const IndexVersion* version = nullptr;
    if (pin) {
        // The pinned version is looked up exactly; the declared requirement isn't consulted on
        // this path.
        version = find_index_version(*package, pin->version);
        if (!version)
            return base::fail(
                fmt::format("kiv.lock pins plugin package `{}` {}, which the registry doesn't list",
                            dependency.name, semver::version_text(pin->version)));
    } else {
        version = select_plugin_version(*package, version_requirement(dependency));
        if (!version)
            return base::fail(fmt::format("no version of the plugin package `{}` matches `{}` for {}",
                                          dependency.name, dependency.requirement, platform_key()));
        // A hit returns before either installer runs. Any doubt about the installed copy, such as
        // a missing manifest or a differing checksum, gives none and leads to a full install.
        if (auto current = current_install(plugins_folder, *package, *version)) return std::move(*current);
    }
    // Null tells the installer that there is no pin, which is distinct from a pin whose checksum
    // list is empty.
    const Checksums* pin_checksums = pin ? &pin->sha256 : nullptr;
    if (is_registry_source(dependency))
        return install_plugin_version(plugins_folder, *package, *version, pin_checksums);
    return install_plugin_archive(plugins_folder, *package, *version, pin_checksums);
}

}  // namespace kiv
