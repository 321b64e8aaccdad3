#pragma once
// Where installed plugins live: the plugin folder of a project (or of no project), the per-user
// folder that caches downloads for every project, and the folder of one package version; and the
// per-user folder that holds it, the profiles and the companion extensions.

#include <filesystem>
#include <optional>
#include <string_view>

#include "lib/semver/version.h"

namespace kiv {

// KIV_PLUGINS_DIR when set, valid UTF-8 and not empty; else <project>/kiv_deps/plugins; else
// the per-user folder.
std::filesystem::path plugins_dir(const std::optional<std::filesystem::path>& project_folder);

// <home>/.kiv; .kiv (in the current folder) when no home folder is known. Nothing is created.
std::filesystem::path home_config_dir();

// KIV_PLUGINS_DIR under the same test; else home_config_dir()/plugins.
std::filesystem::path default_plugins_dir();

// <plugin folder>/<package name>/<version as written, pre-release and build included>
std::filesystem::path package_dir(const std::filesystem::path& plugin_folder, std::string_view package_name,
                                  const semver::Version& version);

}  // namespace kiv
