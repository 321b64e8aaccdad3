#pragma once
// The arguments that `plugin install`, `update` and `remove` share.

#include <expected>
#include <filesystem>
#include <string>

#include "lib/cli/command.h"
#include "lib/cli/matches.h"

namespace kiv {

struct PluginArgs {
    std::string plugin;
    std::filesystem::path project_dir = ".";
};

void add_plugin_args(cli::Command& command);
std::expected<PluginArgs, std::string> read_plugin_args(const cli::Matches& matches);

}  // namespace kiv
