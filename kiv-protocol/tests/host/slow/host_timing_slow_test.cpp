#include <gtest/gtest.h>

#include <chrono>

#include "kiv-protocol/src/host/handshake.h"
#include "kiv-protocol/tests/host/host_fixture.h"

namespace kiv {
namespace {

using Clock = std::chrono::steady_clock;

// With the real waiting times, a plugin that ignores `close` and the end of its input is killed
// about 10 s after the close began: 5 s for a reply, about 5 s for the exit.
TEST(HostSlow, ClosingAPluginThatIgnoresEverythingTakesTheRealWaits) {
    auto plugin = testing::ScriptedPlugin::make("kiv-source-x", {{"at_eof", {{{"hang", true}}}}});
    testing::CollectingSink sink;
    auto process = plugin_handshake(plugin.executable, std::nullopt, sink.sink(), std::nullopt);
    ASSERT_TRUE(process);
    auto child = process->child;
    auto started = Clock::now();
    close_plugin(std::move(*process));
    auto took = Clock::now() - started;
    EXPECT_GE(took, std::chrono::milliseconds(9500));
    EXPECT_LT(took, std::chrono::seconds(20));
    auto status = try_wait_child(*child);
    ASSERT_TRUE(status && *status);
    EXPECT_EQ((*status)->code, 1u);
}

// A discarded handle gives its plugin about 250 ms to end after stdin is closed, then kills it.
TEST(HostSlow, ADiscardedPluginThatKeepsRunningIsKilledAfterAQuarterSecond) {
    auto plugin = testing::ScriptedPlugin::make("kiv-source-x", {{"at_eof", {{{"hang", true}}}}});
    testing::CollectingSink sink;
    auto process = plugin_handshake(plugin.executable, std::nullopt, sink.sink(), std::nullopt);
    ASSERT_TRUE(process);
    auto child = process->child;
    auto started = Clock::now();
    { auto discarded = std::move(*process); }
    auto took = Clock::now() - started;
    EXPECT_GE(took, std::chrono::milliseconds(250));
    EXPECT_LT(took, std::chrono::seconds(3));
    auto status = try_wait_child(*child);
    ASSERT_TRUE(status && *status);
    EXPECT_EQ((*status)->code, 1u);
}

}  // namespace
}  // namespace kiv
