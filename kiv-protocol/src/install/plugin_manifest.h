#pragma once
// `plugin.json`, the manifest in each installed package version's folder: the executable's path
// relative to that folder and the plugins it provides.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kiv-protocol/src/wire/identity.h"
#include "lib/base/result.h"

namespace kiv {

inline constexpr std::string_view plugin_manifest_file_name = "plugin.json";

struct PluginManifest {
    std::string executable;
    std::vector<PluginId> provides;

    bool operator==(const PluginManifest&) const = default;
};

// What kiv recorded when it installed the version from a download: the SHA-256 of the artifact it
// came from (an archive, or the executable itself) and of the executable it put in place, each as
// 64 lower-case hexadecimal digits. plugin.json holds them as `artifact_sha256` and
// `executable_sha256` beside the manifest, so that they are replaced together with it.
struct InstallRecord {
    std::string artifact_sha256;
    std::string executable_sha256;

    bool operator==(const InstallRecord&) const = default;
};

// The manifest as an object (other keys skipped) or as the array [executable, provides]. A file
// that is missing, unreadable or invalid in any way reads as none.
std::optional<PluginManifest> parse_plugin_manifest(std::string_view text);
std::optional<PluginManifest> read_plugin_manifest(const std::filesystem::path& version_folder);

// The record of a valid manifest object that gives both keys, once each, as texts; none otherwise.
std::optional<InstallRecord> parse_install_record(std::string_view text);
std::optional<InstallRecord> read_install_record(const std::filesystem::path& version_folder);

// Pretty JSON, executable first, then provides, then the record's two keys when there is one; no
// newline at the end; written atomically.
std::string plugin_manifest_text(const PluginManifest& manifest,
                                 const std::optional<InstallRecord>& record = std::nullopt);
base::Result<void> write_plugin_manifest(const std::filesystem::path& version_folder,
                                         const PluginManifest& manifest,
                                         const std::optional<InstallRecord>& record = std::nullopt);

}  // namespace kiv
