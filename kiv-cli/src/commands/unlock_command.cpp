/*
 * Shows who holds a Binding's lock and removes it after a confirmation. The parsed arguments go to
 * run_unlock, which finds the run folder, looks for the lock file, names its holder, asks unless
 * told not to, and passes that same holder on to the removal. Exit code 0 means the lock was
 * removed or none was found, 1 that it was left or couldn't be removed, and 2 that the folder
 * couldn't be worked out or nobody could be asked.
 */
#include "kiv-cli/src/commands/unlock_command.h"

#include <iostream>
#include <system_error>

#include <fmt/format.h>

#include "kiv-cli/src/args/arg_builders.h"
#include "kiv-cli/src/args/arg_readers.h"
#include "kiv-core/src/runs/lock_removal.h"
#include "kiv-core/src/runs/run_folders.h"
#include "kiv-core/src/runs/run_lock.h"
#include "lib/cli/values.h"
#include "lib/os/system.h"
#include "lib/term/write.h"
#include "lib/text/white_space.h"

namespace kiv {
namespace {

namespace fs = std::filesystem;

// Writes to descriptor 2, standard error, so the messages and the question leave standard output
// empty.
void say(std::string_view text) { term::write_text(2, text); }

// Only "yes", "y" or "Y" once trimmed; a failed read is an empty answer.
bool confirmed() {
    say("Remove it? Only do this if that run is no longer going on. [y/N] ");
    std::string answer;
    if (!std::getline(std::cin, answer)) answer.clear();
    std::string_view trimmed = text::trim_white_space(answer);
    return trimmed == "yes" || trimmed == "y" || trimmed == "Y";
}

int run_unlock(const UnlockArgs& args) {
    auto report_folder = run_root_for_binding(args.project_dir, args.target_path, args.report, args.binding);
    if (!report_folder) {
        say(fmt::format("error: {}\n", report_folder.error().message));
        return 2;
    }
    const fs::path folder = *report_folder / args.binding;
    const fs::path lock_path = lock_file_path(folder);
    std::error_code error;
    // The lock file itself, not what a link leads to, decides.
    if (fs::symlink_status(lock_path, error).type() == fs::file_type::not_found || error) {
        say(fmt::format("{} {} isn't locked\n", args.report, args.binding));
        return 0;
    }
    // Read once and kept: the removal below gets the holder the user was shown. An empty value
    // stands for a lock that can't be read, which still goes through the question and the removal.
    const std::optional<Holder> holder = read_lock_holder(folder);
    if (holder)
        say(fmt::format("{} {} is locked by {}\n", args.report, args.binding, describe_lock_holder(*holder)));
    else
        say(fmt::format("{} {} has an unreadable lock at {}\n", args.report, args.binding,
                        lock_path.string()));
    if (!args.yes) {
        // Without a terminal nobody can answer, so the command stops instead of reading a piped
        // word as consent.
        if (!os::stdin_is_terminal()) {
            say("error: not removing the lock without confirmation; pass --yes\n");
            return 2;
        }
        if (!confirmed()) {
            say("Left it in place.\n");
            return 1;
        }
    }
    auto removal = remove_shown_lock(folder, holder);
    if (!removal) {
        say(fmt::format("error: can't remove {}: {}\n", lock_path.string(), removal.error().message));
        return 1;
    }
    // A run may take the lock while the question waits for its answer; the removal then reports
    // taken_anew, and the new lock stays.
    if (*removal == LockRemoval::taken_anew) {
        say(fmt::format("error: {} {} was locked anew meanwhile; left it in place\n", args.report,
                        args.binding));
        return 1;
    }
    say("Removed the lock.\n");
    return 0;
}

}  // namespace

void declare_unlock(cli::Command& c) {
    c.arg(required_positional("report", "REPORT", "The report"));
    c.arg(with_default(
        text_option("binding", "binding", "BINDING",
                    "The Binding: a Set's name, or `default` (the default) for a report without Sets"),
        "default"));
    c.arg(cli::flag("yes", "yes", "Don't ask for confirmation (for scripts)"));
    c.arg(project_dir_option(project_dir_help));
    c.arg(text_option("target_path", "target-path", "PATH", target_path_help));
}

std::expected<UnlockArgs, std::string> read_unlock_args(const cli::Matches& m) {
    auto report = required_value(m, "report");
    if (!report) return std::unexpected(report.error());
    auto project_dir = required_value(m, "project_dir");
    if (!project_dir) return std::unexpected(project_dir.error());
    // A missing binding falls back to `default`, the same value that declare_unlock sets.
    return UnlockArgs{*report, m.value("binding").value_or("default"), m.flag("yes"), *project_dir,
                      m.value("target_path")};
}

CommandResult unlock_command(const CommandCall& call) {
    auto args = read_unlock_args(call.args);
    if (!args) return std::unexpected(args.error());
    return run_unlock(*args);
}

}  // namespace kiv
