#pragma once
// `kiv compile`: the selected Bindings rendered into the target folder's `compiled/` without
// running anything.

#include "kiv-cli/src/main/command_args.h"
#include "kiv-cli/src/output/console_output.h"

namespace kiv {

int run_compile(const CompileArgs& args, const ConsoleOutput& console);

}  // namespace kiv
