#pragma once
// Installing one published version of a registry plugin package for this platform into a plugin
// folder: the download checked against its checksums, the executable taken out of it and put in
// place through a temporary file and a rename, and plugin.json written beside it.

#include <filesystem>
#include <string>
#include <string_view>

#include "kiv-core/src/packages/lock_file.h"
#include "kiv-core/src/plugins/plugin_index.h"
#include "lib/base/result.h"

namespace kiv {

struct PluginInstallResult {
    LockedPlugin pin;       // what kiv.lock records; `from` is left to the caller
    bool installed = true;  // false: the version in the plugin folder was found current, nothing downloaded
    // Neither the registry nor kiv.lock gave a checksum, so the download was taken as it came.
    bool unverified = false;

    bool operator==(const PluginInstallResult&) const = default;
};

// "plugin package `{name}` {version}", as messages name a version of a package.
std::string plugin_version_label(std::string_view package, const semver::Version& version);

// The warning for an install that `unverified` marks, naming the version.
std::string unverified_install_text(std::string_view label);

// "can't write {path}: {cause}" and "can't install {path}: {cause}".
std::string fmt_write_error(const std::filesystem::path& path, std::string_view cause);
std::string fmt_install_error(const std::filesystem::path& path, std::string_view cause);

// Into <plugins>/<name>/<version>: the artifact for `platform_key`, its checksum from the
// registry (or its `sha256_url`), checked against the pin's before the download and held to the
// download after it; the leftovers of killed installs removed from the version folder; the
// executable written to `.download-<pid>` with mode 0755 and renamed into place; what it provides
// (the package's `provides`, or asked of the executable); plugin.json, with the record of the
// artifact's and the executable's checksums (`InstallRecord`). The package's name must be a
// package name before any path is made of it. Nothing is removed on a failure, and the disk is
// untouched until the download has been checked.
base::Result<PluginInstallResult> install_plugin_archive(const std::filesystem::path& plugins_folder,
                                                         const RegistryPackage& package,
                                                         const IndexVersion& version, const Checksums* pin);

// A default-registry version installed once into the per-user folder (`default_plugins_dir`)
// and placed from there into `plugins_folder` by hard links or copies, unless that is the same
// folder. When the placing fails the per-user copy stays installed.
base::Result<PluginInstallResult> install_plugin_version(const std::filesystem::path& plugins_folder,
                                                         const RegistryPackage& package,
                                                         const IndexVersion& version, const Checksums* pin);

}  // namespace kiv
