#pragma once
// The whole command line: the root command `kiv` with its global options, the global options as
// a record, and the chosen command's row with the parse result of its own words.

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "kiv-cli/src/args/enums.h"
#include "kiv-cli/src/main/command_table.h"
#include "lib/cli/command.h"
#include "lib/cli/matches.h"

namespace kiv {

struct Cli {
    bool verbose = false;
    bool quiet = false;
    std::optional<ConsoleLevel> log_level = {};
    LogFormat log_format = LogFormat::text;
    ColorChoice color = ColorChoice::automatic;
    const CommandRow* command = nullptr;
    const cli::Matches* command_args = nullptr;  // the chosen command's level of the parse result
    std::vector<std::string> path;               // its words: {"plugin", "install"}
};

// The root command `kiv` with its global options and every subcommand.
cli::Command build_cli_command();

// A failed reading: the usage error's text and the subcommand path it concerns.
struct CliError {
    std::string message;
    std::vector<std::string> path;
};

// The result points into `root`, which must outlive it.
std::expected<Cli, CliError> read_cli(const cli::Matches& root);

// `--log-level` when given; else `debug` for `-v`, `quiet` for `-q`, else `info`.
ConsoleLevel derive_level(const Cli& cli);

}  // namespace kiv
