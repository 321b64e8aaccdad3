#pragma once
// `kiv run`: the set-up checks in a fixed order, then the run with the console reporter, the
// reason a run stopped early, the summary and the exit code.

#include "kiv-cli/src/main/run_args.h"
#include "kiv-cli/src/output/console_output.h"

namespace kiv {

int run_run(const RunArgs& args, const ConsoleOutput& console);

}  // namespace kiv
