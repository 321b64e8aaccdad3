#pragma once
// `kiv deps`: the project's packages, plugins and companions installed without running anything.

#include <expected>
#include <filesystem>
#include <optional>

#include "kiv-cli/src/commands/command.h"
#include "lib/cli/command.h"
#include "lib/cli/matches.h"

namespace kiv {

struct DepsArgs {
    bool accept_proprietary = false;
    std::filesystem::path project_dir = ".";
    std::optional<std::filesystem::path> profiles_dir;
};

void declare_deps(cli::Command& c);
std::expected<DepsArgs, std::string> read_deps_args(const cli::Matches& m);
CommandResult deps_command(const CommandCall& call);

}  // namespace kiv
