// `kiv unlock`: the holder shown, the question asked on a real terminal, the refusal without one,
// and the lock removed only when the answer is yes.
#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/kiv_process.h"
#include "tests/run_stop.h"
#include "tests/sample_folder.h"

namespace {

using kiv_e2e::Result;
using kiv_e2e::SampleFolder;

// Runs the kiv executable on project folders where a lock file was written by hand, then compares
// exit code, both output streams and the lock's presence with exact expected values. There are two
// ways in: unlock goes through the shared run_kiv helper with no terminal, and unlock_on_terminal
// forks its own child on a pseudo-terminal. Both take their arguments from unlock_args. The
// constants depend on each other: holder_line is the text expected for the run described in
// holder_json, so they change together.
const std::string lock_at = "target/run/sales/default/lock";
const std::string holder_json =
    R"({"run_id": "20260901T080000Z-eeee", "host": "far-away", "pid": 4242, "started_at": "2026-09-01T08:00:00Z"})";
const std::string holder_line =
    "sales default is locked by run 20260901T080000Z-eeee, started 2026-09-01T08:00:00Z on far-away (process "
    "4242)\n";
// There is no newline at the end. The typed answer is echoed by the terminal and not into the
// standard error pipe, so the outcome follows directly, as in `[y/N] Removed the lock.`
const std::string question = "Remove it? Only do this if that run is no longer going on. [y/N] ";

// Takes args by value, so the caller's list is untouched: {"sales", "--yes"} becomes `unlock sales
// --yes --project-dir <path>`.
std::vector<std::string> unlock_args(const SampleFolder& project, std::vector<std::string> args) {
    args.insert(args.begin(), "unlock");
    args.insert(args.end(), {"--project-dir", project.path()});
    return args;
}

Result unlock(const SampleFolder& project, std::vector<std::string> args) {
    return kiv_e2e::run_kiv(unlock_args(project, std::move(args)),
                            {.unset = kiv_e2e::run_settings_variables});
}

// Takes over fd and closes it. End of file comes only once every write end of the pipe is closed,
// so the caller must close its own copy first or this blocks for good.
std::string read_to_end(int fd) {
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return text;
}

// kiv with a pseudo-terminal as its standard input, typed `typed` into; standard output and
// standard error stay pipes, so what goes where can be told apart.
Result unlock_on_terminal(const SampleFolder& project, const std::string& typed) {
    int terminal = -1;
    int input = -1;
    int out[2];
    int err[2];
    if (::openpty(&terminal, &input, nullptr, nullptr, nullptr) != 0 || ::pipe(out) != 0 || ::pipe(err) != 0)
        throw std::runtime_error("openpty or pipe failed");
    std::vector<std::string> texts = unlock_args(project, {"sales"});
    texts.insert(texts.begin(), KIV_EXECUTABLE);
    // These are pointers into the strings of `texts`, so that vector must be complete before the
    // loop and stay unchanged until execv, which also needs the closing null pointer.
    std::vector<char*> argv;
    for (std::string& text : texts) argv.push_back(text.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setsid();
        ::dup2(input, 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        // This runs after the fork, so the variables vanish for the child only and the test
        // process keeps its own.
        for (const std::string& name : kiv_e2e::run_settings_variables) ::unsetenv(name.c_str());
        ::execv(KIV_EXECUTABLE, argv.data());
        ::_exit(127);
    }
    ::close(input);
    ::close(out[1]);
    ::close(err[1]);
    // The terminal keeps the line until kiv reads it.
    EXPECT_EQ(::write(terminal, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    Result result;
    // Both pipes are read to their end before waitpid, because a child stuck on a full pipe would
    // never exit.
    result.err = read_to_end(err[0]);
    result.out = read_to_end(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(terminal);
    // A child ended by a signal has no exit status; -1 matches none of the codes the tests expect.
    result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

TEST(Unlock, AsksOnATerminalAndRemovesOnlyOnYes) {
    struct Case {
        std::string typed;
        // Decides three expectations at once: the exit code, the last line on standard error and
        // whether the lock is still there.
        bool removed;
    };
    // Blanks around the answer are ignored and a single `y` counts in either case, but the whole
    // word counts only as lowercase `yes`. The \x04 is what a terminal turns into end of file on
    // an empty line, so kiv reads no answer at all.
    const Case cases[] = {
        {"y\n", true},    {"  Y \t\n", true}, {"yes\n", true},   {"\n", false},   {"N\n", false},
        {"Yes\n", false}, {"YES\n", false},   {"yeah\n", false}, {"\x04", false},  // end of input
    };
    for (const Case& c : cases) {
        // Each case needs its own folder, since a yes removes the lock the next case would look
        // for.
        SampleFolder project;
        project.file(lock_at, holder_json);
        auto r = unlock_on_terminal(project, c.typed);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.code, c.removed ? 0 : 1) << c.typed;
        EXPECT_EQ(r.err, holder_line + question + (c.removed ? "Removed the lock.\n" : "Left it in place.\n"))
            << c.typed;
        EXPECT_EQ(project.exists(lock_at), !c.removed) << c.typed;
    }
}

// The three calls share one folder and build on each other: the refusal must leave the lock for
// `--yes` to remove, and the last call must find none. Being unable to ask gives 2, unlike an
// answer of no, which gives 1.
TEST(Unlock, WithoutATerminalOnlyWithYes) {
    SampleFolder project;
    project.file(lock_at, holder_json);
    auto refused = unlock(project, {"sales"});  // standard input is /dev/null
    EXPECT_EQ(refused.code, 2);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, holder_line + "error: not removing the lock without confirmation; pass --yes\n");
    EXPECT_TRUE(project.exists(lock_at));

    auto removed = unlock(project, {"sales", "--yes"});
    EXPECT_EQ(removed.code, 0);
    EXPECT_EQ(removed.out, "");
    EXPECT_EQ(removed.err, holder_line + "Removed the lock.\n");
    EXPECT_FALSE(project.exists(lock_at));

    // With no lock there is nothing to confirm, so this succeeds even without `--yes`.
    auto again = unlock(project, {"sales"});
    EXPECT_EQ(again.code, 0);
    EXPECT_EQ(again.err, "sales default isn't locked\n");
}

TEST(Unlock, UnreadableLocksAndOtherBindings) {
    SampleFolder project;
    // The JSON breaks off before any value, so no holder can be named. The message gives the
    // lock's path instead, and `--yes` still removes it.
    project.file("target/run/sales/emea/lock", "{\"run_id\": ");
    auto unreadable = unlock(project, {"sales", "--binding", "emea", "--yes"});
    EXPECT_EQ(unreadable.code, 0);
    EXPECT_EQ(unreadable.err, "sales emea has an unreadable lock at " + project.path() +
                                  "/target/run/sales/emea/lock\nRemoved the lock.\n");
    EXPECT_FALSE(project.exists("target/run/sales/emea/lock"));

    auto missing = unlock(project, {"stock", "--binding", "apac"});
    EXPECT_EQ(missing.code, 0);
    EXPECT_EQ(missing.err, "stock apac isn't locked\n");
}

TEST(Unlock, NamesThatCantBeFolders) {
    SampleFolder project;
    // Locks lie at target/run/<report>/<binding>/lock, so these two sit where bad names would
    // lead: `sales` with `..` resolves to target/run/lock, and `sales` with `.` to
    // target/run/sales/lock.
    project.file("target/run/lock", holder_json);
    project.file("target/run/sales/lock", holder_json);
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"sales", "--binding", ".."}, "error: Binding name `..` can't name a folder: it is `..`\n"},
        {{"sales", "--binding", "."}, "error: Binding name `.` can't name a folder: it is `.`\n"},
        {{"..", "--binding", "sales"}, "error: report name `..` can't name a folder: it is `..`\n"},
        {{"sales/x", "--binding", "default"},
         "error: report name `sales/x` can't name a folder: it holds `/`\n"},
        {{"sales", "--binding", "..\\default"},
         "error: Binding name `..\\default` can't name a folder: it holds `\\`\n"},
    };
    for (const auto& [args, err] : cases) {
        std::vector<std::string> with_yes = args;
        // Without `--yes` a missing confirmation would also end in 2, so the exit code could not
        // show that the name was what stopped the command.
        with_yes.push_back("--yes");
        auto r = unlock(project, with_yes);
        EXPECT_EQ(r.code, 2) << args[0];
        EXPECT_EQ(r.err, err);
    }
    EXPECT_TRUE(project.exists("target/run/lock"));
    EXPECT_TRUE(project.exists("target/run/sales/lock"));
}

}  // namespace
