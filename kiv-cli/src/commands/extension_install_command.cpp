#include "kiv-cli/src/commands/extension_install_command.h"

#include "kiv-cli/src/args/arg_builders.h"
#include "kiv-cli/src/args/arg_readers.h"
#include "lib/cli/values.h"

namespace kiv {

void declare_extension_install(cli::Command& c) {
    c.arg(required_positional("name", "NAME", "Companion package name, optionally with @version"));
    c.arg(cli::flag("accept_proprietary", "accept-proprietary",
                    "Install without asking, after reviewing the licence the registry names"));
}

std::expected<InstallArgs, std::string> read_install_args(const cli::Matches& m) {
    auto name = required_value(m, "name");
    if (!name) return std::unexpected(name.error());
    return InstallArgs{*name, m.flag("accept_proprietary")};
}

CommandResult extension_install_command(const CommandCall& call) {
    auto args = read_install_args(call.args);
    if (!args) return std::unexpected(args.error());
    return not_built(call);
}

}  // namespace kiv
