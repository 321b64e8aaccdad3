#pragma once
// Opening a project for a command, as one call: the package step, the load, secret masking as
// the project says, `manifest.json` written anew (or removed when the project no longer loads),
// the findings, the plugin step, the plugin hints and the checks, each step as the command
// chooses.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "kiv-core/src/load/load_options.h"
#include "kiv-core/src/manifest/write_manifest.h"
#include "kiv-core/src/project/project.h"

namespace kiv {

class IdlePlugins;
class SessionReport;

enum class PluginStep {
    none,               // the command starts no plugin and checks none
    when_auto_install,  // plugins are installed with auto-install on, else left as they are
    always,             // synchronised with auto-install off too: a missing one is then reported
};

struct OpenSteps {
    bool auto_install = true;  // off with --no-auto-install
    // Taken by a command whose runs record it.
    ManifestChecksum manifest_checksum = ManifestChecksum::skipped;
    PluginStep plugins = PluginStep::when_auto_install;
    // The options of every plugin the project uses, checked before the command goes on.
    bool check_plugin_options = false;
    // Where the checked plugins wait for the command's own use of them; none: they are closed.
    IdlePlugins* idle_plugins = nullptr;
    // What the command starts ahead beside the plugins of the option checks, once nothing stops it.
    std::function<void(const Project&)> start_plugins;
    // What the command does once the project has loaded, before its plugins are looked at; false
    // stops the opening (the hook has reported why).
    std::function<bool(const Project&)> after_load;
};

struct OpenedProject {
    Project project;
    std::optional<std::string> manifest_checksum;  // when the steps take it
};

// None when the command must stop (exit code 2); the reason has been reported. `target_path`
// is the command's own (--target-path), used to find the old manifest of a project that no
// longer loads.
std::optional<OpenedProject> open_project(const std::filesystem::path& project_folder,
                                          const std::optional<std::string>& target_path, LoadOptions options,
                                          const OpenSteps& steps, SessionReport& report);

}  // namespace kiv
