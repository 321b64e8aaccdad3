/*
 * Makes the listing's rows by scanning a plugin folder and doing a handshake with each plugin
 * found. The scan supplies the name, the provided plugins and the path; the handshake supplies the
 * version and protocol cells, which start empty. When it fails, the scan's version and the error
 * text fill them instead. Choosing the folder is a separate step, so rows can be made for another
 * folder too.
 */
#include "kiv-core/src/plugins/plugin_listing.h"

#include <functional>
#include <memory>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "kiv-protocol/src/host/handshake.h"
#include "kiv-protocol/src/host/plugin_error.h"
#include "kiv-protocol/src/install/plugin_folders.h"
#include "kiv-protocol/src/install/plugin_scan.h"

namespace kiv {

namespace fs = std::filesystem;

namespace {

std::string provides_text(const std::vector<PluginId>& provides) {
    std::string text;
    for (const PluginId& id : provides) {
        if (!text.empty()) text += ", ";
        text += plugin_id_text(id);
    }
    return text;
}

PluginListRow plugin_row(const InstalledPlugin& plugin) {
    PluginListRow row{plugin.name, provides_text(plugin.provides), "", "", plugin.executable.string()};
    std::optional<PluginId> expected;
    // Only the first provided plugin is passed on as the expected one; a package for which the
    // scan names none is started without an expectation.
    if (!plugin.provides.empty()) expected = plugin.provides.front();
    // What the plugin writes to its error stream is no part of the listing.
    auto discard = discard_plugin_log();
    auto started = plugin_handshake(plugin.executable, expected, std::move(discard), std::nullopt);
    if (!started) {
        // Without a handshake the version can come only from the scan; `?` means the scan has none
        // either.
        row[2] = plugin.version ? semver::version_text(*plugin.version) : "?";
        row[3] = fmt::format("error: {}", fmt_plugin_error(started.error()));
        return row;
    }
    row[2] = hello_info(*started).version;
    row[3] = fmt::format("v{}", started->protocol_version);
    // Closing takes the started plugin by move, so both cells must be read from it before this.
    close_plugin(std::move(*started));
    return row;
}

}  // namespace

fs::path listed_plugins_dir() {
    std::error_code error;
    // Given an error code, a check that fails returns false instead of throwing, and the per-user
    // folder is chosen.
    if (!fs::exists("kiv_project.yml", error)) return plugins_dir(std::nullopt);
    fs::path here = fs::current_path(error);
    // When the current path can't be read, the relative `.` still names the same folder.
    return plugins_dir(error ? fs::path(".") : here);
}

std::vector<PluginListRow> installed_plugin_rows(const fs::path& plugin_folder) {
    std::vector<PluginListRow> rows;
    for (const InstalledPlugin& plugin : scan_plugin_folder(plugin_folder))
        rows.push_back(plugin_row(plugin));
    return rows;
}

}  // namespace kiv
