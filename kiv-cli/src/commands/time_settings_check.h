#pragma once
// The early check of `validate`, `run` and `compile`: a bad time zone, KIV_RUN_AT or KIV_RUN_DATE ends them
// before anything is loaded.

#include <optional>

#include "kiv-cli/src/args/project_args.h"
#include "kiv-cli/src/output/console_output.h"

namespace kiv {

// The exit code when the command must stop; the reason has been printed.
std::optional<int> check_time_settings(const ConsoleOutput& console, const ProjectArgs& args);

}  // namespace kiv
