#pragma once
// `kiv plugin install`: a plugin installed from the registry and pinned in kiv.lock.

#include "kiv-cli/src/args/plugin_args.h"
#include "kiv-cli/src/commands/command.h"
#include "lib/cli/command.h"

namespace kiv {

void declare_plugin_install(cli::Command& c);
CommandResult plugin_install_command(const CommandCall& call);

}  // namespace kiv
