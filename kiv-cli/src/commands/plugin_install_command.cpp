#include "kiv-cli/src/commands/plugin_install_command.h"

namespace kiv {

void declare_plugin_install(cli::Command& c) { add_plugin_args(c); }

CommandResult plugin_install_command(const CommandCall& call) {
    auto args = read_plugin_args(call.args);
    if (!args) return std::unexpected(args.error());
    return not_built(call);
}

}  // namespace kiv
