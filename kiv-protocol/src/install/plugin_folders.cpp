/*
 * Composes plugin paths from the environment, the project folder and the home folder, without
 * creating the folders they name. KIV_PLUGINS_DIR wins over a project folder as well as over the
 * per-user default.
 */
#include "kiv-protocol/src/install/plugin_folders.h"

#include <string>

#include "lib/os/system.h"
#include "lib/text/utf8.h"

namespace kiv {

namespace {

std::optional<std::filesystem::path> plugins_dir_from_environment() {
    std::optional<std::string> value = os::environment_variable("KIV_PLUGINS_DIR");
    // An unusable value counts as unset, so callers fall back instead of failing.
    if (!value || value->empty() || !text::is_valid_utf8(*value)) return std::nullopt;
    return std::filesystem::path(*value);
}

}  // namespace

std::filesystem::path plugins_dir(const std::optional<std::filesystem::path>& project_folder) {
    if (auto from_environment = plugins_dir_from_environment()) return *from_environment;
    if (project_folder) return *project_folder / "kiv_deps" / "plugins";
    return default_plugins_dir();
}

std::filesystem::path home_config_dir() {
    return os::home_folder().value_or(std::filesystem::path()) / ".kiv";
}

std::filesystem::path default_plugins_dir() {
    if (auto from_environment = plugins_dir_from_environment()) return *from_environment;
    return home_config_dir() / "plugins";
}

std::filesystem::path package_dir(const std::filesystem::path& plugin_folder, std::string_view package_name,
                                  const semver::Version& version) {
    // Package `csv` at 1.2.0-rc.1 gives `csv/1.2.0-rc.1` below the plugin folder, so versions sit
    // side by side.
    return plugin_folder / std::string(package_name) / semver::version_text(version);
}

}  // namespace kiv
