#pragma once
// `kiv new`: a starter project written into a new directory.

#include <expected>
#include <filesystem>
#include <string>

#include "kiv-cli/src/commands/command.h"
#include "lib/cli/command.h"
#include "lib/cli/matches.h"

namespace kiv {

struct NewArgs {
    std::filesystem::path dir;
    std::string profile = "warehouse";
    std::string plugin = "duckdb";
};

void declare_new(cli::Command& c);
std::expected<NewArgs, std::string> read_new_args(const cli::Matches& m);
int new_project_command(const NewArgs& args, const ConsoleOutput& console);
CommandResult new_command(const CommandCall& call);

}  // namespace kiv
