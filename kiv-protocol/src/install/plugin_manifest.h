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

// The manifest as an object (other keys skipped) or as the array [executable, provides]. A file
// that is missing, unreadable or invalid in any way reads as none.
std::optional<PluginManifest> parse_plugin_manifest(std::string_view text);
std::optional<PluginManifest> read_plugin_manifest(const std::filesystem::path& version_folder);

// Pretty JSON, executable first, no newline at the end; written atomically.
std::string plugin_manifest_text(const PluginManifest& manifest);
base::Result<void> write_plugin_manifest(const std::filesystem::path& version_folder,
                                         const PluginManifest& manifest);

}  // namespace kiv
