#pragma once
// `kiv extension install|update`: a companion executable installed or updated from the registry.

#include <expected>
#include <string>

#include "kiv-cli/src/commands/command.h"
#include "kiv-core/src/extensions/install_extension.h"
#include "lib/cli/command.h"
#include "lib/cli/matches.h"

namespace kiv {

struct InstallArgs {
    std::string name;
    bool accept_proprietary = false;
};

void declare_extension_install(cli::Command& c);
std::expected<InstallArgs, std::string> read_install_args(const cli::Matches& m);
// The exit code: 0 installed, 1 declined at the prompt, 2 for a failure or a consent that
// nobody could be asked for.
int install_extension(const InstallArgs& args, const ConsoleOutput& console,
                      const ExtensionInstallSettings& settings);
CommandResult extension_install_command(const CommandCall& call);

}  // namespace kiv
