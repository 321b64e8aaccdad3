#pragma once
// `kiv plugin remove`: installed versions of a plugin removed, and its pin with them.

#include "kiv-cli/src/args/plugin_args.h"
#include "kiv-cli/src/commands/command.h"
#include "lib/cli/command.h"

namespace kiv {

void declare_plugin_remove(cli::Command& c);
CommandResult plugin_remove_command(const CommandCall& call);

}  // namespace kiv
