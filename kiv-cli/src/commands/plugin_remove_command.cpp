/*
 * Deletes the installed plugins matching a name, and optionally one exact version, from the plugin
 * folder and then clears the matching pin from kiv.lock. plugin_remove_command collects the
 * matches before deleting any of them and later hands the same list to removes_pin, which decides
 * whether the pin goes too. The lock is touched only after every deletion has succeeded.
 */
#include "kiv-cli/src/commands/plugin_remove_command.h"

#include <fmt/format.h>

#include "kiv-cli/src/commands/plugin_project.h"
#include "kiv-cli/src/output/printing.h"
#include "kiv-core/src/packages/lock_file.h"
#include "kiv-protocol/src/install/plugin_folders.h"
#include "kiv-protocol/src/install/plugin_scan.h"

namespace kiv {

namespace {

std::vector<InstalledPlugin> matching_plugins(const std::filesystem::path& plugins_folder,
                                              std::string_view name,
                                              const std::optional<semver::Version>& version) {
    std::vector<InstalledPlugin> taken;
    for (InstalledPlugin& plugin : scan_plugin_folder(plugins_folder)) {
        if (plugin.name != name) continue;
        if (version && plugin.version != version) continue;
        taken.push_back(std::move(plugin));
    }
    return taken;
}

// A loose executable is removed alone; a package version with its whole folder.
std::error_code remove_installed(const InstalledPlugin& plugin) {
    std::error_code error;
    if (!plugin.version) {
        std::filesystem::remove(plugin.executable, error);
    } else if (plugin.executable.has_parent_path()) {
        // Everything beside the executable goes with it, so a versioned executable must sit
        // directly in a folder of its own.
        std::filesystem::remove_all(plugin.executable.parent_path(), error);
    }
    return error;
}

// The parser's reason without its repeat of the text, which the message names already.
std::string version_fault(std::string_view text, std::string message) {
    // For the text `1.x`, a message "`1.x` isn't a semantic version: reason" becomes "reason"; a
    // message with another opening is returned whole.
    const std::string repeat = fmt::format("`{}` isn't a semantic version: ", text);
    return message.starts_with(repeat) ? message.substr(repeat.size()) : message;
}

bool removes_pin(const std::vector<InstalledPlugin>& removed, const LockedPlugin& pin) {
    // Removing 0.8.0 leaves a pin on 0.9.0 in place; removing an unversioned plugin clears the pin
    // whatever its version.
    for (const InstalledPlugin& plugin : removed)
        if (!plugin.version || *plugin.version == pin.version) return true;
    return false;
}

}  // namespace

void declare_plugin_remove(cli::Command& c) { add_plugin_args(c); }

CommandResult plugin_remove_command(const CommandCall& call) {
    auto args = read_plugin_args(call.args);
    if (!args) return std::unexpected(args.error());
    const ConsoleOutput& console = call.console;
    const PluginText text = split_plugin_text(args->plugin);
    std::optional<semver::Version> version;
    if (text.version) {
        // Unlike install, only an exact version is accepted here, not a requirement.
        auto parsed = semver::parse_version(*text.version);
        if (!parsed)
            return print_failure(console, fmt::format("`{}` isn't an exact version: {}", *text.version,
                                                      version_fault(*text.version, parsed.error().message)));
        version = std::move(*parsed);
    }

    const bool in_project = is_project_folder(args->project_dir);
    const std::filesystem::path plugins_folder =
        plugins_dir(in_project ? std::optional(args->project_dir) : std::nullopt);
    const std::vector<InstalledPlugin> removed = matching_plugins(plugins_folder, text.name, version);
    if (removed.empty())
        return print_failure(console, fmt::format("no installed plugin package matches `{}`", args->plugin));
    // The first failure ends the command: plugins removed before it stay removed, and the pin is
    // kept.
    for (const InstalledPlugin& plugin : removed) {
        if (std::error_code error = remove_installed(plugin))
            return print_failure(
                console, fmt::format("can't remove {}: {}", plugin.executable.string(), error.message()));
        print_warning(console, LineStyle::green, "Removed",
                      fmt::format("plugin package `{}` {}", plugin.name,
                                  plugin.version ? semver::version_text(*plugin.version) : "(unversioned)"));
    }

    // Outside a project, or when its lock can't be read, the removal alone is the whole job and
    // counts as success.
    if (!open_project_settings(args->project_dir)) return 0;
    auto lock = read_lock_file(args->project_dir);
    if (!lock) return 0;
    const auto pin = lock->plugins.find(text.name);
    if (pin == lock->plugins.end() || !removes_pin(removed, pin->second)) return 0;
    lock->plugins.erase(pin);
    if (auto written = write_lock_file(args->project_dir, *lock); !written)
        return print_failure(console, written.error().message);
    print_warning(console, LineStyle::blue, "Unlocked", "removed the pin from kiv.lock");
    return 0;
}

}  // namespace kiv
