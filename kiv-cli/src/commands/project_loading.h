#pragma once
// How the project commands open their project: the load options from the command line and the
// environment, and the project session with the console reporting it.

#include <optional>

#include "kiv-cli/src/args/project_args.h"
#include "kiv-cli/src/output/console_output.h"
#include "kiv-core/src/load/load_options.h"
#include "kiv-core/src/session/open_project.h"

namespace kiv {

// The options of the load, the recorded time settings included.
LoadOptions load_options(const ProjectArgs& args);

// `open_project` with the command's arguments; auto-install follows --no-auto-install. None when
// the command must stop (exit code 2); the reason has been printed.
std::optional<OpenedProject> open_command_project(const ConsoleOutput& console, const ProjectArgs& args,
                                                  OpenSteps steps = {});

}  // namespace kiv
