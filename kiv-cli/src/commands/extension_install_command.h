#pragma once
// `kiv extension install|update`: a companion executable installed or updated from the registry.

#include <expected>
#include <string>

#include "kiv-cli/src/commands/command.h"
#include "lib/cli/command.h"
#include "lib/cli/matches.h"

namespace kiv {

struct InstallArgs {
    std::string name;
    bool accept_proprietary = false;
};

void declare_extension_install(cli::Command& c);
std::expected<InstallArgs, std::string> read_install_args(const cli::Matches& m);
CommandResult extension_install_command(const CommandCall& call);

}  // namespace kiv
