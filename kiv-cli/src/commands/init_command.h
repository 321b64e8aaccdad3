#pragma once
// `kiv init`: a connection profile set up interactively, its plugin installed, a starter project offered.

#include <expected>
#include <filesystem>
#include <optional>

#include "kiv-cli/src/commands/command.h"
#include "lib/cli/command.h"
#include "lib/cli/matches.h"

namespace kiv {

struct InitArgs {
    std::optional<std::filesystem::path> profiles_dir;
};

void declare_init(cli::Command& c);
std::expected<InitArgs, std::string> read_init_args(const cli::Matches& m);
int init_wizard(const InitArgs& args, const ConsoleOutput& console);
CommandResult init_command(const CommandCall& call);

}  // namespace kiv
