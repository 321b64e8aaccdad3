/*
 * Reads the plugin arguments and hands them to install_plugin_command with `update` set, so
 * kiv.lock's pin doesn't choose the version.
 */
#include "kiv-cli/src/commands/plugin_update_command.h"

#include "kiv-cli/src/commands/plugin_install_command.h"

namespace kiv {

void declare_plugin_update(cli::Command& c) { add_plugin_args(c); }

CommandResult plugin_update_command(const CommandCall& call) {
    auto args = read_plugin_args(call.args);
    if (!args) return std::unexpected(args.error());
    return install_plugin_command(*args, true, call.console);
}

}  // namespace kiv
