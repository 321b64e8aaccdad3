#include "kiv-cli/src/commands/clean_command.h"

#include "kiv-cli/src/args/arg_builders.h"
#include "kiv-cli/src/args/arg_readers.h"
#include "lib/cli/values.h"

namespace kiv {

void declare_clean(cli::Command& c) {
    c.arg(project_dir_option(project_dir_help));
    c.arg(cli::flag("prune", "prune",
                    "Don't delete the folder: only remove the runs beyond `keep_runs` (and unfinished ones) "
                    "from every report and Set, keeping each current run"));
    cli::Arg keep_runs = text_option("keep_runs", "keep-runs", "N",
                                     "With --prune, keep this many runs of each (default: $KIV_KEEP_RUNS, "
                                     "then `flags: keep_runs`, then 1)");
    keep_runs.requires_ = {"prune"};
    c.arg(std::move(keep_runs));
    c.arg(text_option("target_path", "target-path", "PATH",
                      "The folder to clean (default: $KIV_TARGET_PATH, then `target_path` in "
                      "kiv_project.yml, then target/). Only a folder KIV created is deleted"));
}

std::expected<CleanArgs, std::string> read_clean_args(const cli::Matches& m) {
    auto project_dir = required_value(m, "project_dir");
    if (!project_dir) return std::unexpected(project_dir.error());
    return CleanArgs{*project_dir, m.flag("prune"), m.value("keep_runs"), m.value("target_path")};
}

CommandResult clean_command(const CommandCall& call) {
    auto args = read_clean_args(call.args);
    if (!args) return std::unexpected(args.error());
    return not_built(call);
}

}  // namespace kiv
