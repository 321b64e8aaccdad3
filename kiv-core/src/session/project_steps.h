#pragma once
// The steps that bring a project's packages, plugins and manifest up to date before a command
// works on it, each usable alone.

#include <filesystem>
#include <optional>
#include <string>

#include "kiv-core/src/manifest/report_errors.h"
#include "kiv-core/src/manifest/write_manifest.h"
#include "lib/base/result.h"

namespace kiv {

class Diagnostics;
class SessionReport;
struct Project;

// Installs the declared git packages and pins them in kiv.lock; reports each package installed
// and each problem. True when there was no problem.
bool sync_packages(const std::filesystem::path& project_folder, SessionReport& report);

// Makes every declared plugin package ready (see `sync_plugins`); reports each package installed,
// each one installed without a checksum and each problem. True when there was none.
bool sync_project_plugins(const Project& project, bool install, bool refresh, SessionReport& report);

// The plugin check of `validate`: each problem of the plugin synchronisation becomes a finding,
// `plugin-install-failed` (an error) when installing was allowed, else `plugin-not-installed` (a
// warning). A list that already holds an error is left alone.
void plugin_check_diagnostics(const Project& project, bool install, Diagnostics& diagnostics);

// Records a finding for each plugin the project uses that no declared package provides; with
// `hints` (auto-install on) each such finding gets the plugin registry's advice.
void resolve_plugins_with_hints(const Project& project, bool hints, Diagnostics& diagnostics);

// Reports every finding; false, with the error summary reported, when one is an error.
bool report_findings(const Diagnostics& diagnostics, SessionReport& report);

// The checksum of the manifest written for the project, unless skipped; without a project, its
// old manifest is removed and there is no checksum. The error names where the target path came
// from.
base::Result<std::optional<std::string>> refresh_manifest(const Project* project, const ReportErrors& errors,
                                                          const std::filesystem::path& project_folder,
                                                          const std::optional<std::string>& target_path,
                                                          ManifestChecksum checksum);

}  // namespace kiv
