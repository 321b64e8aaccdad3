#pragma once
// `kiv unlock`: a Binding's lock left by a run that is no longer going on, removed after asking.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "kiv-cli/src/commands/command.h"
#include "lib/cli/command.h"
#include "lib/cli/matches.h"

namespace kiv {

struct UnlockArgs {
    std::string report;
    std::string binding = "default";
    bool yes = false;
    std::filesystem::path project_dir = ".";
    std::optional<std::string> target_path;
};

void declare_unlock(cli::Command& c);
std::expected<UnlockArgs, std::string> read_unlock_args(const cli::Matches& m);
CommandResult unlock_command(const CommandCall& call);

}  // namespace kiv
