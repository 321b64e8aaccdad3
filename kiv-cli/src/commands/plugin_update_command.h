#pragma once
// `kiv plugin update`: a plugin updated to the newest version its constraint allows, and re-pinned.

#include "kiv-cli/src/args/plugin_args.h"
#include "kiv-cli/src/commands/command.h"
#include "lib/cli/command.h"

namespace kiv {

void declare_plugin_update(cli::Command& c);
CommandResult plugin_update_command(const CommandCall& call);

}  // namespace kiv
