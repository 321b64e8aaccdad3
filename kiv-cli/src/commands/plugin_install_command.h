#pragma once
// `kiv plugin install`: a plugin installed from the registry and pinned in kiv.lock.

#include "kiv-cli/src/args/plugin_args.h"
#include "kiv-cli/src/commands/command.h"
#include "lib/cli/command.h"

namespace kiv {

void declare_plugin_install(cli::Command& c);
CommandResult plugin_install_command(const CommandCall& call);

// The package of the plugin text (`name` or `name@requirement`) installed from its declared
// source, or the default registry, into the plugin folder, and pinned when the project declares
// it. Without `update` the version kiv.lock pins is installed again when no requirement is typed,
// held to the pin's checksums; with it, the newest version the requirements allow. A version below
// the one pinned is refused unless the typed requirement names it (`name@0.9.0`). The exit code:
// 0, or 1 after an error line.
int install_plugin_command(const PluginArgs& args, bool update, const ConsoleOutput& console);

}  // namespace kiv
