#pragma once
// `kiv validate`: the project loaded without stopping on its errors, its plugins and options
// checked, every selected Binding compiled, and the findings printed as lines or as one JSON
// document; with `--live`, a second pass has the sources check every rendered statement.

#include "kiv-cli/src/main/command_args.h"
#include "kiv-cli/src/output/console_output.h"

namespace kiv {

int run_validate(const ValidateArgs& args, const ConsoleOutput& console);

}  // namespace kiv
