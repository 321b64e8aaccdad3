#include "lib/os/run_collecting.h"

#include <stdlib.h>

#include <gtest/gtest.h>

namespace os {
namespace {

TEST(RunCollecting, ReadsBothStreamsInFullWithoutStallingAndGivesTheStatus) {
    // More than a pipe holds on each stream, the larger one written last.
    SpawnOptions options;
    options.program = "/bin/sh";
    options.args = {"-c", "head -c 300000 /dev/zero >&2; head -c 200000 /dev/zero; read x; exit 3"};
    auto ran = run_collecting(options);
    ASSERT_TRUE(ran) << ran.error().message;
    EXPECT_EQ(ran->out.size(), 200000u);
    EXPECT_EQ(ran->err.size(), 300000u);
    EXPECT_EQ(ran->status.code, 3u);
    EXPECT_FALSE(ran->status.signal);

    options.args = {"-c", "kill -KILL $$"};
    ran = run_collecting(options);
    ASSERT_TRUE(ran);
    EXPECT_EQ(ran->status.signal, 9);
}

// A program that runs on past the limit is killed with its children, whether it keeps its streams
// open or not; what it writes past the bytes kept is read and dropped.
TEST(RunCollecting, TheLimitsEndTheProgramAndCapWhatIsKept) {
    SpawnOptions options;
    options.program = "/bin/sh";
    for (const char* script : {"sleep 30", "exec >&- 2>&-; sleep 30"}) {
        options.args = {"-c", script};
        auto ran = run_collecting(options, {.time = std::chrono::milliseconds(300)});
        ASSERT_FALSE(ran) << script;
        EXPECT_EQ(ran.error().message, "it didn't end within 300 ms");
    }
    options.args = {"-c", "head -c 100000 /dev/zero; echo err >&2"};
    auto ran = run_collecting(options, {.time = std::chrono::seconds(30), .kept_bytes = 10});
    ASSERT_TRUE(ran) << ran.error().message;
    EXPECT_EQ(ran->out, std::string(10, '\0'));
    EXPECT_EQ(ran->err, "err\n");
    EXPECT_EQ(ran->status.code, 0u);
}

TEST(RunCollecting, FindsOnlyExecutablesInAbsoluteFoldersOfThePath) {
    const char* saved = std::getenv("PATH");
    const std::string old = saved ? saved : "";
    ::setenv("PATH", ".::/nonexistent:/bin", 1);
    EXPECT_EQ(find_on_path("sh"), std::filesystem::path("/bin/sh"));
    EXPECT_EQ(find_on_path("no-such-program-here"), std::nullopt);
    EXPECT_EQ(find_on_path(""), std::nullopt);
    ::setenv("PATH", old.c_str(), 1);
}

}  // namespace
}  // namespace os
