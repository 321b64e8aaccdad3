#pragma once
// The steps that bring a project's packages and plugins up to date before a project command
// works on it.

#include <filesystem>

namespace kiv {

class ConsoleOutput;
class Diagnostics;
struct Project;

// Installs the declared git packages and pins them in kiv.lock; prints an "Installed" line per
// package and an error line per problem. True when there was no problem.
bool sync_packages_step(const std::filesystem::path& project_folder, const ConsoleOutput& console);

// Makes every declared plugin package ready (see `sync_plugins`); prints an "Installed" line per
// package installed, a warning per package installed without a checksum, and an error line per
// problem. True when there was none.
bool sync_plugins_step(const Project& project, bool install, bool refresh, const ConsoleOutput& console);

// The plugin check of `validate`: each problem of the plugin synchronisation becomes a finding,
// `plugin-install-failed` (an error) when installing was allowed, else `plugin-not-installed` (a
// warning). A list that already holds an error is left alone.
void plugin_check_diagnostics(const Project& project, bool install, Diagnostics& diagnostics);

// Records a finding for each plugin the project uses that no declared package provides; with
// `hints` (auto-install on) each such finding gets the plugin registry's advice.
void resolve_plugins_with_hints(const Project& project, bool hints, Diagnostics& diagnostics);

}  // namespace kiv
