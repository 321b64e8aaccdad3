/*
 * Tests what the os library reports about the machine, the user, the running program and
 * terminals, and how it records stop signals. The tests change state of the whole process, namely
 * HOME and the signal handlers.
 */
#include "lib/os/system.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdlib>

#include "lib/os/signals.h"

namespace {

// Which environment variables name the host is the caller's choice; the system's own name is
// what the operating system says.
TEST(OsSystem, MachineNameIsTheSystemsHostName) {
    // The call is given one byte less than the zeroed buffer holds, so the name always ends in a
    // NUL.
    char buffer[256] = {};
    ::gethostname(buffer, sizeof buffer - 1);
    EXPECT_EQ(os::machine_name().value_or(""), buffer);
}

TEST(OsSystem, HomeFolderFallsBackToPasswordDatabase) {
    const char* saved = std::getenv("HOME");
    std::string home = saved ? saved : "";
    ::setenv("HOME", "/somewhere", 1);
    EXPECT_EQ(os::home_folder(), std::filesystem::path("/somewhere"));
    ::setenv("HOME", "", 1);
    auto fallback = os::home_folder();
    ASSERT_TRUE(fallback);
    EXPECT_FALSE(fallback->empty());
    ::setenv("HOME", home.c_str(), 1);
}

TEST(OsSystem, RunningExecutableIsThisTestProgram) {
    auto program = os::running_executable();
    ASSERT_TRUE(program);
    EXPECT_TRUE(program->is_absolute());
    EXPECT_EQ(*program, std::filesystem::canonical(*program));
    // Ties the test to the name its program is built under; renaming that program breaks it.
    EXPECT_EQ(program->filename(), "lib-os-tests");
}

TEST(OsSystem, TerminalDetectionOnAPipe) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    EXPECT_FALSE(os::is_terminal(fds[0]));
    EXPECT_FALSE(os::terminal_width(fds[0]));
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST(OsSignals, StopSignalsAreCountedLatestKindKept) {
    // Must come before the raises, whose default action would end the test program.
    os::install_stop_signals();
    EXPECT_EQ(os::latest_stop_signal(), os::StopSignal::none);
    ::raise(SIGTERM);
    ::raise(SIGINT);
    EXPECT_EQ(os::latest_stop_signal(), os::StopSignal::interrupt);
    EXPECT_EQ(os::stop_signal_count(), 2u);
    ::raise(SIGHUP);
    // A hangup is recorded as terminate, the same kind as SIGTERM.
    EXPECT_EQ(os::latest_stop_signal(), os::StopSignal::terminate);
    EXPECT_EQ(os::stop_signal_count(), 3u);
    // The exit codes follow the shell's 128 plus signal number: SIGTERM is 15, giving 143, and
    // SIGINT is 2, giving 130.
    EXPECT_EQ(os::stop_signal_exit_code(os::StopSignal::terminate), 143);
    EXPECT_EQ(os::stop_signal_exit_code(os::StopSignal::interrupt), 130);
}

}  // namespace
