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
