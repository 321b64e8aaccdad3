#include "kiv-core/src/packages/run_git.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "kiv-core/src/packages/shown_url.h"
#include "lib/os/run_collecting.h"
#include "lib/text/utf8.h"
#include "lib/text/white_space.h"

namespace kiv {

namespace {

std::string decoded_trimmed(std::string_view bytes) {
    return std::string(text::trim_white_space(text::to_utf8_lossy(bytes)));
}

// POSIX has no single exit code for a process that a signal ended, so the signal is named.
std::string exit_detail(const os::ExitStatus& status) {
    if (status.signal) return fmt::format("exited with signal: {}", *status.signal);
    return fmt::format("exited with exit code: {}", status.code);
}

base::Result<os::Collected> start_git(const std::filesystem::path& git, std::span<const std::string> args,
                                      const std::optional<std::filesystem::path>& folder) {
    os::SpawnOptions options;
    options.program = git;
    options.args = {"-c", "protocol.ext.allow=never"};
    options.args.insert(options.args.end(), args.begin(), args.end());
    options.working_folder = folder;
    options.environment = {{"GIT_TERMINAL_PROMPT", "0"}};
    // Ctrl-C reaches git with the rest of the foreground job.
    options.own_process_group = false;
    return os::run_collecting(std::move(options));
}

// A git that fails without a word may be no git at all (a stub, a broken install).
bool git_answers(const std::filesystem::path& git) {
    const std::string version[] = {"--version"};
    auto probe = start_git(git, version, std::nullopt);
    return probe && probe->status.code == 0 && !probe->status.signal && !decoded_trimmed(probe->out).empty();
}

}  // namespace

base::Result<std::string> run_git(std::span<const std::string> args,
                                  const std::optional<std::filesystem::path>& folder) {
    auto git = os::find_on_path("git");
    if (!git) return base::fail(std::string(git_missing_text));
    auto ran = start_git(*git, args, folder);
    if (!ran) return base::fail(shown_url(fmt::format("can't run git: {}", ran.error().message)));
    if (ran->status.code == 0 && !ran->status.signal) return decoded_trimmed(ran->out);
    std::string detail = decoded_trimmed(ran->err);
    if (detail.empty()) {
        if (!git_answers(*git)) return base::fail(std::string(git_missing_text));
        detail = exit_detail(ran->status);
    }
    return base::fail(shown_url(fmt::format("git {}: {}", fmt::join(args, " "), detail)));
}

}  // namespace kiv
