#pragma once
// How `run`, `compile` and `validate` load their project: the load options from the command
// line and the environment, secret masking switched from the project, `manifest.json` written
// anew (or removed when the project no longer loads), and the findings printed.

#include <optional>
#include <string>

#include "kiv-cli/src/args/project_args.h"
#include "kiv-cli/src/output/console_output.h"
#include "kiv-core/src/config/diagnostics.h"
#include "kiv-core/src/manifest/report_errors.h"
#include "kiv-core/src/project/load_options.h"
#include "kiv-core/src/project/project.h"
#include "lib/base/result.h"

namespace kiv {

struct CheckedProject {
    Project project;
    std::optional<std::string> manifest_checksum;
};

// The options of the load, the recorded time settings included.
LoadOptions load_options(const ProjectArgs& args);

// None when the command must stop (exit code 2); the reason has been printed.
std::optional<CheckedProject> load_project_checked(const ConsoleOutput& console, const ProjectArgs& args);

// Prints every finding; false, with the error summary printed, when one is an error.
bool check_project_errors(const Diagnostics& diagnostics, const ConsoleOutput& console);

// The checksum of the manifest written for the project; without a project, its old manifest is
// removed and there is no checksum. The error names where the target path came from.
base::Result<std::optional<std::string>> refresh_manifest(const Project* project, const ReportErrors& errors,
                                                          const ProjectArgs& args);

}  // namespace kiv
