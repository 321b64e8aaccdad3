#pragma once
// `kiv run`: the set-up checks in a fixed order, then the run with the console reporter, the
// reason a run stopped early, the summary and the exit code.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kiv-cli/src/args/project_args.h"
#include "kiv-cli/src/commands/command.h"
#include "kiv-cli/src/output/console_output.h"
#include "lib/cli/command.h"
#include "lib/cli/matches.h"

namespace kiv {

struct RunArgs {
    std::vector<std::string> selector;
    std::vector<std::string> select;
    ProjectArgs project;
    std::optional<std::string> set;
    std::optional<std::string> schedule;
    std::optional<std::string> profile;
    std::optional<std::string> output_name;
    std::optional<std::string> output_path;
    bool dry_run = false;
    bool no_deliver = false;
    std::optional<std::filesystem::path> output_json;
    std::optional<std::uint64_t> preview;
    bool accept_schema_change = false;
    std::optional<std::string> timeout;
    std::optional<std::string> keep_runs;
    std::optional<std::string> threads;
};

void add_run_args(cli::Command& command);
std::expected<RunArgs, std::string> read_run_args(const cli::Matches& matches);
CommandResult run_command(const CommandCall& call);

int run_run(const RunArgs& args, const ConsoleOutput& console);

}  // namespace kiv
