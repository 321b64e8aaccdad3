#pragma once
// The options that every command working on a whole project takes, kept as the user gave them.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/cli/command.h"
#include "lib/cli/matches.h"

namespace kiv {

using VarAssignment = std::pair<std::string, std::string>;

struct ProjectArgs {
    std::filesystem::path project_dir = ".";
    std::optional<std::filesystem::path> profiles_dir;
    bool no_auto_install = false;
    std::optional<std::string> target;
    std::optional<std::string> target_path;
    std::vector<VarAssignment> vars;  // command-line order, not merged
    std::optional<std::string> timezone;
};

// Appends the seven options after whatever the command declares already.
void add_project_args(cli::Command& command);
std::expected<ProjectArgs, std::string> read_project_args(const cli::Matches& matches);

// `NAME=VALUE`: the name trimmed and not empty, the value everything after the first "=".
std::expected<VarAssignment, std::string> parse_var_assignment(std::string_view text);
// The repeatable `--var <NAME=VALUE>` option, checked with `parse_var_assignment`.
cli::Arg var_option(std::string help);

}  // namespace kiv
