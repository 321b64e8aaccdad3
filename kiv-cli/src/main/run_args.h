#pragma once
// The arguments of `kiv run`, kept as the user wrote them; the front end resolves the
// time-out, the runs to keep and the thread count later.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kiv-cli/src/main/project_args.h"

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

// The help of `-s/--select`, shared by the commands that select reports.
inline constexpr const char* select_help =
    "What to select (dbt's `--select`): report names, `tag:<tag>`, folder names or dotted folder paths. "
    "Several match any of them: `-s a b`, `-s a,b`, `-s a -s b` (or `\"a;b\"`)";

}  // namespace kiv
