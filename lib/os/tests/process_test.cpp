#include "lib/os/process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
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
