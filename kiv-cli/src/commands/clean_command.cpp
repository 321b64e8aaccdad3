/*
 * Removes the target folder, or with `--prune` only older runs inside it. Both modes first resolve
 * the target path from the option and the project's setting. Failures from then on are printed
 * here and give exit code 2, while unreadable arguments go back to the caller as text. All
 * messages go to standard error, successful ones included.
 */
#include "kiv-cli/src/commands/clean_command.h"

#include <algorithm>

#include <fmt/format.h>

#include "kiv-cli/src/args/arg_builders.h"
#include "kiv-cli/src/args/arg_readers.h"
#include "kiv-cli/src/args/run_settings.h"
#include "kiv-core/src/runs/prune_target.h"
#include "kiv-core/src/runs/target_in_use.h"
#include "kiv-core/src/target/early_project_reads.h"
#include "kiv-core/src/target/slash_path.h"
#include "kiv-core/src/target/target_clean.h"
#include "kiv-core/src/target/target_folder.h"
#include "lib/cli/values.h"
#include "lib/term/write.h"

namespace kiv {
namespace {

int clean_failed(std::string_view text) {
    term::write_text(2, fmt::format("error: {}\n", text));
    return 2;
}

// `--keep-runs`, KIV_KEEP_RUNS, then `flags: keep_runs` (where 0 would leave nothing but the
// current run, so it keeps one), then 1.
std::expected<std::uint64_t, std::string> runs_to_keep(const CleanArgs& args) {
    // The outer layer tells a refused value, the inner one an absent value: `--keep-runs 5` gives
    // 5 without the project's setting being read.
    auto given = resolve_keep_runs(args.keep_runs);
    if (!given) return std::unexpected(given.error());
    if (*given) return **given;
    // A missing setting becomes 1 through `value_or`, a 0 is lifted to 1 by `max`, and 3 stays 3.
    return std::max<std::uint64_t>(read_project_flag(args.project_dir, "keep_runs").value_or(1), 1);
}

int run_clean(const CleanArgs& args) {
    auto target =
        resolve_target_path(args.project_dir, args.target_path, read_project_target_path(args.project_dir));
    if (!target) return clean_failed(target.error().message);
    // Pruning returns from this branch, so the in-use check and the deletion below apply to the
    // whole folder only.
    if (args.prune) {
        auto keep = runs_to_keep(args);
        if (!keep) return clean_failed(keep.error());
        term::write_text(2, fmt::format("Removed {} run(s); kept the last {} of each report and Set\n",
                                        prune_target_runs(target->path, *keep), *keep));
        return 0;
    }
    const std::string shown = relative_slash_path(args.project_dir, target->path);
    // Has to come before `clean_target`, so that a folder in use is refused before anything is
    // deleted.
    if (auto idle = check_no_run_in(*target); !idle) return clean_failed(idle.error().message);
    auto outcome = clean_target(args.project_dir, *target);
    if (!outcome) return clean_failed(outcome.error().message);
    // An absent folder counts as success: only the message differs, and the exit code is still 0.
    if (*outcome == CleanOutcome::absent)
        term::write_text(2, fmt::format("Nothing to clean: no {}/ directory\n", shown));
    else
        term::write_text(2, fmt::format("Removed {}/\n", shown));
    return 0;
}

}  // namespace

void declare_clean(cli::Command& c) {
    c.arg(project_dir_option(project_dir_help));
    c.arg(cli::flag("prune", "prune",
                    "Don't delete the folder: only remove the oldest runs beyond `keep_runs` from every "
                    "report and Set, keeping each current run"));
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
    // `keep_runs` and `target_path` share a type and are filled by position, so swapping them
    // would still compile. The count stays text until `runs_to_keep` resolves it, so a bad one is
    // reported as a cleaning error and not as a usage error.
    return CleanArgs{*project_dir, m.flag("prune"), m.value("keep_runs"), m.value("target_path")};
}

CommandResult clean_command(const CommandCall& call) {
    auto args = read_clean_args(call.args);
    if (!args) return std::unexpected(args.error());
    return run_clean(*args);
}

}  // namespace kiv
