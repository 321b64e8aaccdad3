#pragma once
// `kiv system update`: this program updated to the newest release, or to VERSION, the way it was installed.

#include <expected>
#include <string>

#include "kiv-cli/src/commands/command.h"
#include "kiv-core/src/update/self_update.h"
#include "lib/cli/command.h"
#include "lib/cli/matches.h"

namespace kiv {

void declare_system_update(cli::Command& c);
std::expected<UpdateArgs, std::string> read_update_args(const cli::Matches& m);
CommandResult system_update_command(const CommandCall& call);

}  // namespace kiv
