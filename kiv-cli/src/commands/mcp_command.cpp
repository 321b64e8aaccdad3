#include "kiv-cli/src/commands/mcp_command.h"

#include "kiv-cli/src/args/arg_builders.h"
#include "kiv-cli/src/args/arg_readers.h"
#include "lib/cli/values.h"

namespace kiv {

void declare_mcp(cli::Command& c) {
    c.arg(cli::flag("accept_proprietary", "accept-proprietary",
                    "Install the companion without asking, after reviewing the licence the registry names"));
    cli::Arg args = cli::positional("args", "ARGS", "Arguments passed unchanged to the installed companion");
    args.kind = cli::ArgKind::trailing;
    c.arg(std::move(args));
}

std::expected<McpArgs, std::string> read_mcp_args(const cli::Matches& m) {
    return McpArgs{m.flag("accept_proprietary"), m.values("args")};
}

CommandResult mcp_command(const CommandCall& call) {
    auto args = read_mcp_args(call.args);
    if (!args) return std::unexpected(args.error());
    return not_built(call);
}

}  // namespace kiv
