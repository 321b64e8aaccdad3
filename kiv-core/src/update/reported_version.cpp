/*
 * Starts a new executable with `--version` and compares the first line of its output with the
 * expected version text. A failed start, a bad ending and a wrong answer are told apart in that
 * order, each with its own message.
 */
#include "kiv-core/src/update/reported_version.h"

#include <chrono>

#include <fmt/format.h>

#include "lib/os/run_collecting.h"

namespace kiv {

namespace {

// `--version` prints one short line; a program that doesn't answer in time is no kiv that works.
constexpr std::chrono::seconds answer_time{30};
constexpr std::size_t kept_bytes = 4096;

// Without a line feed `find` gives `npos` and the whole text is kept, so an answer with no line
// break counts too. "kiv 1.2.3\r\n" gives "kiv 1.2.3".
std::string_view first_line(std::string_view text) {
    text = text.substr(0, text.find('\n'));
    if (text.ends_with('\r')) text.remove_suffix(1);
    return text;
}

// The signal comes first; the exit code is named only when no signal ended the program.
std::string ending_text(const os::ExitStatus& status) {
    if (status.signal) return fmt::format("`kiv --version` was ended by signal {}", *status.signal);
    return fmt::format("`kiv --version` ended with exit code {}", status.code);
}

}  // namespace

base::Result<void> check_reported_version(const std::filesystem::path& file, const semver::Version& version) {
    const std::string expected = "kiv " + semver::version_text(version);
    os::SpawnOptions options{.program = file, .args = {"--version"}};
    auto ran = os::run_collecting(std::move(options), {.time = answer_time, .kept_bytes = kept_bytes});
    if (!ran)
        return base::fail(
            fmt::format("the update failed: the release's kiv doesn't run ({})", ran.error().message));
    if (ran->status != os::ExitStatus{})
        return base::fail(
            fmt::format("the update failed: the release's kiv doesn't run ({})", ending_text(ran->status)));
    // The whole line must match: "kiv 1.2.30" doesn't pass for version 1.2.3.
    if (first_line(ran->out) != expected)
        return base::fail(
            fmt::format("the update failed: the release's kiv doesn't report version {} to --version",
                        semver::version_text(version)));
    return {};
}

}  // namespace kiv
