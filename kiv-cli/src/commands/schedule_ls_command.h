#pragma once
// `kiv schedule ls`: when schedules fire in a window, for people and for orchestrators.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kiv-cli/src/args/enums.h"
#include "kiv-cli/src/commands/command.h"
#include "lib/cli/command.h"
#include "lib/cli/matches.h"

namespace kiv {

struct ScheduleLsArgs {
    std::vector<std::string> schedule;
    std::vector<std::string> select;
    std::optional<std::string> from;
    std::optional<std::string> to;
    std::optional<std::uint64_t> limit;
    bool split = false;
    OutputFormat output = OutputFormat::text;
    std::filesystem::path project_dir = ".";
    std::optional<std::filesystem::path> profiles_dir;
};

void declare_schedule_ls(cli::Command& c);
std::expected<ScheduleLsArgs, std::string> read_schedule_ls_args(const cli::Matches& m);
// 0 once listed (problems of single schedules included), 1 when the request names what the
// project lacks, 2 for a wrong window or a project with errors.
int list_schedule_occurrences(const ScheduleLsArgs& args);
CommandResult schedule_ls_command(const CommandCall& call);

}  // namespace kiv
