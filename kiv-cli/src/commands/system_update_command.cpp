#include "kiv-cli/src/commands/system_update_command.h"

#include "kiv-cli/src/args/arg_builders.h"
#include "kiv-cli/src/args/arg_readers.h"
#include "lib/cli/values.h"

namespace kiv {

void declare_system_update(cli::Command& c) {
    c.arg(cli::positional(
        "version", "VERSION",
        "The release to install, e.g. `0.0.1-alpha-12` or `v0.0.1-alpha-12` (to pin or roll back)"));
    c.arg(cli::flag("check", "check", "Only report whether an update exists; change nothing"));
}

std::expected<UpdateArgs, std::string> read_update_args(const cli::Matches& m) {
    return UpdateArgs{m.value("version"), m.flag("check")};
}

CommandResult system_update_command(const CommandCall& call) {
    auto args = read_update_args(call.args);
    if (!args) return std::unexpected(args.error());
    return not_built(call);
}

}  // namespace kiv
