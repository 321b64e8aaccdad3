/*
 * Runs the command line in this process with `--version`, then checks that the printed text and
 * core_version() both carry the value of program_version().
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kiv-cli/src/main/cli_main.h"
#include "kiv-core/src/build/build_identity.h"
#include "kiv-protocol/src/host/handshake.h"

namespace kiv {
namespace {

TEST(CliMain, GivesThePluginsHelloTheProgramsVersion) {
    testing::internal::CaptureStdout();
    const int code = cli_main(std::vector<std::string>{"--version"});
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(out, "kiv " + std::string(program_version()) + "\n");
    EXPECT_EQ(core_version(), program_version());
}

}  // namespace
}  // namespace kiv
