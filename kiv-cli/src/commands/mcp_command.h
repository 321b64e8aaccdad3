#pragma once
// `kiv mcp`: the arguments handed to the companion that provides it, installed on demand.

#include <expected>
#include <string>
#include <vector>

#include "kiv-cli/src/commands/command.h"
#include "lib/cli/command.h"
#include "lib/cli/matches.h"

namespace kiv {

struct McpArgs {
    bool accept_proprietary = false;
    std::vector<std::string> args;
};

void declare_mcp(cli::Command& c);
std::expected<McpArgs, std::string> read_mcp_args(const cli::Matches& m);
CommandResult mcp_command(const CommandCall& call);

}  // namespace kiv
