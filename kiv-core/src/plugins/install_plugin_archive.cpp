/*
 * Downloads one version of a plugin package, checks it and turns it into an installed folder plus
 * the entry for kiv.lock. `install_plugin_archive` is a chain in which a step's error ends the
 * install: name, artifact, expected checksum, download, comparison, executable, placing, provided
 * plugins, manifest. The order matters: the version folder is touched only after the comparison,
 * and the executable must be in place before it can be asked what it provides.
 * `install_plugin_version` runs that chain on the per-user folder and then copies the result to
 * the folder asked for.
 */
#include "kiv-core/src/plugins/install_plugin_archive.h"

#include <fmt/format.h>

#include "kiv-core/src/plugins/http_download.h"
#include "kiv-core/src/plugins/install_checksums.h"
#include "kiv-core/src/plugins/install_leftovers.h"
#include "kiv-core/src/plugins/platform_key.h"
#include "kiv-core/src/plugins/plugin_executable.h"
#include "kiv-protocol/src/install/plugin_folders.h"
#include "kiv-protocol/src/install/plugin_manifest.h"
#include "kiv-protocol/src/install/plugin_package_copy.h"
#include "kiv-protocol/src/install/plugin_provides.h"
#include "lib/os/fresh_file.h"

namespace kiv {

namespace {

namespace fs = std::filesystem;

// Given when the file is created, so it is already executable when the rename shows it under its
// final name.
constexpr mode_t executable_mode = 0755;

// The checksum the download must have: the registry's, else the pin's; none when neither gives one.
base::Result<std::optional<std::string>> expected_checksum(const Artifact& artifact,
                                                           const IndexVersion& version, const Checksums* pin,
                                                           std::string_view label) {
    // Two layers: the Result says whether the lookup worked, the optional inside it whether the
    // registry gives a checksum. Having none is no error.
    auto registry = registry_checksum(artifact);
    if (!registry) return std::unexpected(registry.error());
    if (!pin) return registry;
    // The registry's checksum goes in beside the pin, and an error here ends the install before
    // the artifact is downloaded.
    auto pinned = pin_checksum(*pin, version, *registry, label);
    if (!pinned) return std::unexpected(pinned.error());
    // `*registry` tests the inner optional. If only the pin gives a checksum, the pin's is
    // returned; if neither does, the result is an empty optional, which the caller reports as
    // unverified.
    return *registry ? *registry : *pinned;
}

// Through `.download-<pid>` and a rename, so that the executable's name never stands for a
// partial file and two processes never write the same temporary file. What killed installs left
// in the folder goes first.
base::Result<fs::path> place_executable(const fs::path& version_folder,
                                        const DownloadedExecutable& executable) {
    std::error_code error;
    // A folder that exists already is no error, so a repeated install into the same version goes
    // on.
    fs::create_directories(version_folder, error);
    if (error)
        return base::fail(fmt::format("can't create {}: {}", version_folder.string(), error.message()));
    remove_abandoned_install_files(version_folder);
    const fs::path temporary = download_temp_path(version_folder);
    if (auto written = os::copy_to_fresh_file(executable.bytes, temporary, executable_mode); !written)
        return base::fail(fmt_write_error(temporary, written.error().message));
    const fs::path installed = version_folder / executable.file_name;
    // Both paths lie in the version folder, so the rename stays within one folder. On Linux it
    // replaces an earlier executable of that name in one step.
    fs::rename(temporary, installed, error);
    if (error) return base::fail(fmt_install_error(installed, error.message()));
    return installed;
}

// The index's list wins; the executable is asked only when that list is empty. A package for which
// the index names just a kind has got a one-entry list from `read_package`, so it isn't asked
// either.
base::Result<std::vector<PluginId>> provided_plugins(const RegistryPackage& package,
                                                     const fs::path& executable) {
    if (!package.provides.empty()) return package.provides;
    return ask_plugin_provides(executable);
}

}  // namespace

std::string plugin_version_label(std::string_view package, const semver::Version& version) {
    return fmt::format("plugin package `{}` {}", package, semver::version_text(version));
}

std::string unverified_install_text(std::string_view label) {
    return fmt::format(
        "{} came with no checksum to check it against (neither the registry nor kiv.lock gives one); it was "
        "installed as downloaded",
        label);
}

std::string fmt_write_error(const fs::path& path, std::string_view cause) {
    return fmt::format("can't write {}: {}", path.string(), cause);
}

std::string fmt_install_error(const fs::path& path, std::string_view cause) {
    return fmt::format("can't install {}: {}", path.string(), cause);
}

// An error after `place_executable` leaves the new executable in the folder without a manifest
// written for it, so only a successful result means that both are there.
base::Result<PluginInstallResult> install_plugin_archive(const fs::path& plugins_folder,
                                                         const RegistryPackage& package,
                                                         const IndexVersion& version, const Checksums* pin) {
    // The name becomes a folder and a file name below the plugin folder.
    if (!is_plugin_name(package.name))
        return base::fail(fmt::format(
            "the registry's plugin package `{}` has no valid name (lowercase letters, digits and `_`); "
            "refusing to install it",
            package.name));
    const std::string label = plugin_version_label(package.name, version.version);
    const auto artifact = version.artifacts.find(std::string(platform_key()));
    if (artifact == version.artifacts.end())
        return base::fail(fmt::format("{} has no build for {}", label, platform_key()));

    auto expected = expected_checksum(artifact->second, version, pin, label);
    if (!expected) return std::unexpected(expected.error());
    auto download = http_download_file(artifact->second.url);
    if (!download) return std::unexpected(download.error());
    // A copy, because `download` is moved from below while its checksum is still needed for the
    // record and the lock entry.
    const std::string actual = download->sha256;
    // An empty optional skips the comparison, and the install goes on as unverified.
    if (*expected && !checksum_texts_equal(**expected, actual))
        return base::fail(
            fmt::format("checksum mismatch for {} (expected {}, got {}); the download was discarded", label,
                        **expected, actual));

    auto executable = take_plugin_executable(package, artifact->second, std::move(*download));
    if (!executable) return std::unexpected(executable.error());
    const fs::path version_folder = package_dir(plugins_folder, package.name, version.version);
    auto installed = place_executable(version_folder, *executable);
    if (!installed) return std::unexpected(installed.error());
    auto provides = provided_plugins(package, *installed);
    if (!provides) return std::unexpected(provides.error());
    // What it came from stands beside it, so that another project whose pin names the artifact can
    // be given this executable without downloading the artifact again.
    const InstallRecord record{actual, executable->sha256};
    // The manifest copies `*provides`, which is moved into the lock entry afterwards; swapping the
    // two steps would write an empty list.
    if (auto manifest = write_plugin_manifest(version_folder, {executable->file_name, *provides}, record);
        !manifest)
        return std::unexpected(manifest.error());

    LockedPlugin locked{version.version, installed_checksums(version, pin, actual), std::nullopt,
                        std::move(*provides)};
    // `expected->has_value()` asks the optional inside the Result; `expected.has_value()` would be
    // true here whatever the registry and the pin gave. `installed` is true on each success, since
    // this function downloads without looking for an existing install.
    return PluginInstallResult{std::move(locked), true, !expected->has_value()};
}

base::Result<PluginInstallResult> install_plugin_version(const fs::path& plugins_folder,
                                                         const RegistryPackage& package,
                                                         const IndexVersion& version, const Checksums* pin) {
    const fs::path user_folder = default_plugins_dir();
    auto installed = install_plugin_archive(user_folder, package, version, pin);
    // A failed install and a shared folder both end here, so a package is not copied onto itself.
    if (!installed || same_folder(user_folder, plugins_folder)) return installed;
    auto placed = copy_plugin_package(package_dir(user_folder, package.name, version.version),
                                      package_dir(plugins_folder, package.name, version.version));
    if (!placed) return std::unexpected(placed.error());
    // The result of the per-user install serves for the copy too: its lock entry is built from the
    // version, the checksums and the plugins, not from a folder.
    return installed;
}

}  // namespace kiv
