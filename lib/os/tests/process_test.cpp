#include "lib/os/process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "lib/os/signals.h"

namespace {

std::string read_all(const os::Fd& fd) {
    std::string text;
    std::byte buffer[4096];
    for (;;) {
        auto n = os::read_some(fd.get(), buffer);
        if (!n || *n == 0) return text;
        text.append(reinterpret_cast<const char*>(buffer), *n);
    }
}

os::Spawned shell(const std::string& script) {
    os::SpawnOptions options;
    options.program = "/bin/sh";
    options.args = {"-c", script};
    auto spawned = os::spawn(options);
    EXPECT_TRUE(spawned.has_value()) << spawned.error().message;
    return std::move(*spawned);
}

TEST(OsProcess, PipesCarryInputAndOutput) {
    auto child = shell("read line; echo \"got $line\"; echo oops >&2; exit 3");
    std::string input = "hello\n";
    ASSERT_TRUE(os::write_all(child.stdin_write.get(), std::as_bytes(std::span(input))));
    child.stdin_write.close();
    EXPECT_EQ(read_all(child.stdout_read), "got hello\n");
    EXPECT_EQ(read_all(child.stderr_read), "oops\n");
    auto status = child.child.wait();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 3u);
    // The status is cached: asking again after the reap gives the same answer.
    EXPECT_EQ(**child.child.try_wait(), *status);
}

TEST(OsProcess, ExitStatusTellsOwnSignalFromOurKill) {
    auto self_killed = shell("kill -SEGV $$");
    auto status = self_killed.child.wait();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 128u + SIGSEGV);

    auto killed = shell("sleep 30");
    ASSERT_TRUE(killed.child.terminate());
    status = killed.child.wait();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 1u);
    EXPECT_EQ(status->signal, SIGKILL);
}

TEST(OsProcess, TerminateKillsTheWholeGroup) {
    // The grandchild holds stdout; killing the group ends it, so the pipe reaches its end.
    auto child = shell("sleep 30 & wait");
    ASSERT_TRUE(child.child.terminate());
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(read_all(child.stdout_read), "");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    child.child.wait();
}

TEST(OsProcess, AwaitExitSeesTheEndWithoutReapingIt) {
    // A child still running is not taken for ended when the limit passes.
    auto running = shell("cat >/dev/null");
    EXPECT_FALSE(running.child.await_exit(std::chrono::milliseconds(30)));
    EXPECT_FALSE(running.child.try_wait()->has_value());

    // Closing its input ends it; the wait sees that, and the status is still there to reap.
    running.stdin_write.close();
    EXPECT_TRUE(running.child.await_exit(std::chrono::seconds(30)));
    auto status = running.child.try_wait();
    ASSERT_TRUE(status && status->has_value());
    EXPECT_EQ((*status)->code, 0u);

    // Once reaped (here by a kill and a wait on another thread's behalf), the wait still ends.
    auto killed = shell("sleep 30");
    ASSERT_TRUE(killed.child.terminate());
    ASSERT_TRUE(killed.child.wait());
    EXPECT_TRUE(killed.child.await_exit(std::chrono::seconds(30)));
}

TEST(OsProcess, MissingProgramFailsAtStart) {
    os::SpawnOptions options;
    options.program = "/nonexistent/kiv-source-x";
    auto spawned = os::spawn(options);
    ASSERT_FALSE(spawned);
    EXPECT_EQ(spawned.error().message, "No such file or directory");
}

TEST(OsProcess, WorkingFolderAndEnvironment) {
    os::SpawnOptions options;
    options.program = "/bin/sh";
    options.args = {"-c", "pwd; echo \"$KIV_A-$KIV_B\""};
    options.working_folder = "/tmp";
    options.environment = {{"KIV_A", "1"}, {"KIV_B", "2"}, {"KIV_A", "3"}};
    auto child = os::spawn(options);
    ASSERT_TRUE(child);
    EXPECT_EQ(read_all(child->stdout_read), "/tmp\n3-2\n");
    child->child.wait();
}

// The child starts in its working folder; a relative program path still means the file that it
// names from here, as does a relative working folder.
TEST(OsProcess, RelativePathsAreTakenFromThisProgramsFolder) {
    namespace fs = std::filesystem;
    char pattern[] = "/tmp/kiv-spawn-XXXXXX";
    const fs::path root = ::mkdtemp(pattern);
    fs::create_directories(root / "bin");
    fs::create_directories(root / "work");
    {
        std::ofstream script(root / "bin" / "tool");
        script << "#!/bin/sh\npwd\necho \"$0\"\n";
    }
    fs::permissions(root / "bin" / "tool", fs::perms::owner_all);
    os::SpawnOptions options;
    options.program = fs::relative(root / "bin" / "tool");
    options.working_folder = fs::relative(root / "work");
    ASSERT_TRUE(options.program.is_relative());
    auto child = os::spawn(options);
    ASSERT_TRUE(child) << child.error().message;
    std::istringstream lines(read_all(child->stdout_read));
    std::string folder, program;
    std::getline(lines, folder);
    std::getline(lines, program);
    EXPECT_EQ(folder, (root / "work").string());
    // The child is told the path it was started from, which holds in its own folder too.
    EXPECT_TRUE(fs::path(program).is_absolute()) << program;
    EXPECT_TRUE(fs::equivalent(program, root / "bin" / "tool")) << program;
    EXPECT_EQ(child->child.wait()->code, 0u);
    fs::remove_all(root);
}

TEST(OsProcess, ConcurrentChildrenDoNotInheritEachOthersPipes) {
    // If the second child inherited the first one's stdin write end, the first `cat` would
    // never see the end of its input.
    auto first = shell("cat");
    auto second = shell("sleep 30");
    first.stdin_write.close();
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(read_all(first.stdout_read), "");
    EXPECT_TRUE(first.child.wait());
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    second.child.terminate();
    second.child.wait();
}

TEST(OsProcess, WritingToADeadChildFailsWithoutSignal) {
    os::ignore_sigpipe();
    auto child = shell("exit 0");
    child.child.wait();
    std::string bytes(100000, 'x');
    auto written = os::write_all(child.stdin_write.get(), std::as_bytes(std::span(bytes)));
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message, "Broken pipe");
}

TEST(OsProcess, ProcessRunning) {
    EXPECT_TRUE(os::process_running(os::current_process_id()));
    EXPECT_TRUE(os::process_running(1));  // not ours to signal, but running
    EXPECT_FALSE(os::process_running(0));
    EXPECT_FALSE(os::process_running(std::uint64_t{1} << 31));
    auto child = shell("exit 0");
    auto pid = static_cast<std::uint64_t>(child.child.pid());
    child.child.wait();
    EXPECT_FALSE(os::process_running(pid));
}

}  // namespace
