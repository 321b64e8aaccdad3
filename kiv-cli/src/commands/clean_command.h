#pragma once
// `kiv clean`: the target folder removed, or with `--prune` only the runs beyond those kept.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "kiv-cli/src/commands/command.h"
#include "lib/cli/command.h"
#include "lib/cli/matches.h"

namespace kiv {

struct CleanArgs {
    std::filesystem::path project_dir = ".";
    bool prune = false;
    std::optional<std::string> keep_runs;
    std::optional<std::string> target_path;
};

void declare_clean(cli::Command& c);
std::expected<CleanArgs, std::string> read_clean_args(const cli::Matches& m);
CommandResult clean_command(const CommandCall& call);

}  // namespace kiv
