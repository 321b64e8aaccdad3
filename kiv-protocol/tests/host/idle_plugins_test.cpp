#include "kiv-protocol/src/host/idle_plugins.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "kiv-protocol/src/host/handshake.h"
#include "kiv-protocol/src/host/plugin_calls.h"
#include "kiv-protocol/tests/host/host_fixture.h"

namespace kiv {
namespace {

using testing::CollectingSink;
using testing::on;
using testing::ScriptedPlugin;

const PluginId format_x{PluginKind::format, "x"};

class IdlePluginsTest : public ::testing::Test {
  protected:
    void SetUp() override { set_host_timings(testing::fast_timings()); }

    PluginProcess start(const ScriptedPlugin& plugin, const CollectingSink& to) {
        auto process = plugin_handshake(plugin.executable, format_x, to.sink(), plugin.folder());
        EXPECT_TRUE(process) << (process ? "" : fmt_plugin_error(process.error()));
        return std::move(*process);
    }

    static bool registered(std::uint64_t id) {
        auto running = running_plugins();
        return std::ranges::any_of(running,
                                   [&](const RunningPlugin& plugin) { return plugin.registry_id == id; });
    }

    IdlePlugins idle;
    CollectingSink first;
    CollectingSink second;
};

// The next user gets the same process, with the plugin's lines now in its own log and nothing
// of what the plugin said before; a plugin of another name or folder is no match.
TEST_F(IdlePluginsTest, AKeptPluginServesTheNextUseOfTheSameExecutablePluginAndFolder) {
    Json describe =
        on("describe",
           {{{"stderr", "asked"}},
            {{"send", {{"id", "$id"}, {"type", "describe"}, {"connection_fields", Json::array()}}}}});
    describe["repeat"] = true;
    auto plugin = ScriptedPlugin::make("kiv-format-x", {{"script", {describe}}});
    auto process = start(plugin, first);
    const std::uint64_t id = process.registry_id;
    ASSERT_TRUE(describe_plugin(process));
    // The line comes on standard error, which is read apart from the reply.
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         first.taken().empty() && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    idle.give_back(std::move(process), plugin.folder());
    EXPECT_TRUE(registered(id));

    EXPECT_FALSE(
        idle.take(plugin.executable, PluginId{PluginKind::format, "y"}, plugin.folder(), second.sink()));
    EXPECT_FALSE(idle.take(plugin.executable, format_x, plugin.folder() / "other", second.sink()));
    auto taken = take_or_start_plugin(&idle, plugin.executable, format_x, second.sink(), plugin.folder());
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->registry_id, id);
    ASSERT_TRUE(describe_plugin(*taken));
    close_plugin(std::move(*taken));

    EXPECT_EQ(first.taken(), std::vector<std::string>{"asked"});
    EXPECT_EQ(second.taken(), std::vector<std::string>{"asked"});
    auto requests = plugin.received_requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0]["type"], "hello");
    EXPECT_EQ(requests[2]["type"], "describe");
    EXPECT_EQ(requests[3]["type"], "close");
}

// A kept plugin that a stop killed, or that ended on its own, is not handed out: a fresh one
// starts in its place. What is still running at the end is closed politely.
TEST_F(IdlePluginsTest, AKeptPluginThatEndedIsReplacedAndTheRestIsClosed) {
    auto plugin = ScriptedPlugin::make("kiv-format-x");
    auto process = start(plugin, first);
    const std::uint64_t id = process.registry_id;
    idle.give_back(std::move(process), plugin.folder());
    kill_running_plugins();
    for (const RunningPlugin& running : running_plugins()) {
        if (running.registry_id != id) continue;
        ASSERT_TRUE(running.child->child.await_exit(std::chrono::seconds(10)));
    }

    auto fresh = take_or_start_plugin(&idle, plugin.executable, format_x, second.sink(), plugin.folder());
    ASSERT_TRUE(fresh);
    EXPECT_NE(fresh->registry_id, id);
    EXPECT_FALSE(registered(id));
    ASSERT_TRUE(describe_plugin(*fresh));
    const std::uint64_t fresh_id = fresh->registry_id;
    release_plugin(&idle, std::move(*fresh), plugin.folder());

    idle.close_all();
    EXPECT_FALSE(registered(fresh_id));
    auto requests = plugin.received_requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back()["type"], "close");
}

}  // namespace
}  // namespace kiv
