#pragma once
// The `plugin` command: which of its four subcommands was chosen, with its arguments.

#include <expected>
#include <filesystem>
#include <string>
#include <variant>

#include "lib/cli/command.h"
#include "lib/cli/matches.h"

namespace kiv {

struct PluginArgs {
    std::string plugin;
    std::filesystem::path project_dir = ".";
};

struct PluginList {};
struct PluginInstall {
    PluginArgs args;
};
struct PluginUpdate {
    PluginArgs args;
};
struct PluginRemove {
    PluginArgs args;
};
using PluginCommand = std::variant<PluginList, PluginInstall, PluginUpdate, PluginRemove>;

void add_plugin_args(cli::Command& command);
void declare_plugin(cli::Command& plugin);
std::expected<PluginArgs, std::string> read_plugin_args(const cli::Matches& matches);
// Takes the matches of `plugin` itself.
std::expected<PluginCommand, std::string> read_plugin_command(const cli::Matches& matches);

}  // namespace kiv
