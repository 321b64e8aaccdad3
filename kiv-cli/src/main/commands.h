#pragma once
// The whole command line as typed records: the global options and the one chosen subcommand.

#include <expected>
#include <optional>
#include <string>
#include <variant>

#include "kiv-cli/src/main/command_args.h"
#include "kiv-cli/src/main/enums.h"
#include "kiv-cli/src/main/plugin_args.h"
#include "kiv-cli/src/main/run_args.h"
#include "lib/cli/command.h"
#include "lib/cli/matches.h"

namespace kiv {

inline constexpr const char* program_version = KIV_VERSION;

// The eighteen subcommands, in the order of the help listing.
using Commands = std::variant<ValidateArgs, RunArgs, CompileArgs, QueryArgs, CatalogArgs, McpArgs,
                              InstallArgs, CleanArgs, LsArgs, ScheduleLsArgs, InitArgs, NewArgs, DepsArgs,
                              PluginCommand, UpdateArgs, ExplainArgs, HistoryArgs, UnlockArgs>;

struct Cli {
    bool verbose = false;
    bool quiet = false;
    std::optional<ConsoleLevel> log_level = {};
    LogFormat log_format = LogFormat::text;
    ColorChoice color = ColorChoice::automatic;
    Commands command;
};

// The root command `kiv` with its global options and every subcommand.
cli::Command build_cli_command();
void add_subcommands(cli::Command& root);

// A failed conversion: the usage error's text and the subcommand path it concerns.
struct CliError {
    std::string message;
    std::vector<std::string> path;
};

std::expected<Cli, CliError> read_cli(const cli::Matches& root);

// `--log-level` when given; else `debug` for `-v`, `quiet` for `-q`, else `info`.
ConsoleLevel derive_level(const Cli& cli);

// "kiv run", "kiv plugin install": the words that name the chosen command.
std::string command_words(const cli::Matches& root);

}  // namespace kiv
