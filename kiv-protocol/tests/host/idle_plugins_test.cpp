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

// A plugin started ahead serves the first use of its executable, plugin and folder, which
// finishes its handshake and gets the lines it wrote meanwhile; it is taken once.
TEST_F(IdlePluginsTest, APluginStartedAheadIsTakenOnceWithTheLinesItWroteMeanwhile) {
    const PluginId source_x{PluginKind::source, "x"};
    auto plugin = ScriptedPlugin::make("kiv-source-x", {{"at_start", {{{"stderr", "warming up"}}}}});
    idle.start(plugin.executable, source_x, plugin.folder());

    EXPECT_FALSE(idle.take_started(plugin.executable, source_x, plugin.folder() / "other", second.sink()));
    auto taken = take_or_start_plugin(&idle, plugin.executable, source_x, first.sink(), plugin.folder());
    ASSERT_TRUE(taken) << fmt_plugin_error(taken.error());
    EXPECT_TRUE(registered(taken->registry_id));
    EXPECT_FALSE(idle.take_started(plugin.executable, source_x, plugin.folder(), second.sink()));
    ASSERT_TRUE(describe_plugin(*taken));
    close_plugin(std::move(*taken));

    EXPECT_EQ(first.taken(), std::vector<std::string>{"warming up"});
    EXPECT_TRUE(second.taken().empty());
    auto requests = plugin.received_requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0]["type"], "hello");
    EXPECT_EQ(requests[1]["type"], "describe");
}

// A start ahead whose handshake fails hands its use the failure, as a start of its own would have;
// one that nobody takes is ended with the rest.
TEST_F(IdlePluginsTest, AStartAheadGivesItsFailureToItsUseAndOneNotTakenIsEnded) {
    const PluginId source_y{PluginKind::source, "y"};
    auto wrong = ScriptedPlugin::make("kiv-source-y", {{"hello", {{"name", "other"}}}});
    idle.start(wrong.executable, source_y, wrong.folder());
    auto failed = idle.take_started(wrong.executable, source_y, wrong.folder(), first.sink());
    ASSERT_TRUE(failed);
    ASSERT_FALSE(*failed);
    EXPECT_EQ(fmt_plugin_error(failed->error()),
              "`kiv-source-y` was asked for the source/y plugin but serves source/other");

    auto unused = ScriptedPlugin::make("kiv-source-z");
    const std::size_t before = running_plugins().size();
    idle.start(unused.executable, PluginId{PluginKind::source, "z"}, unused.folder());
    EXPECT_EQ(running_plugins().size(), before + 1);
    idle.close_all();
    EXPECT_EQ(running_plugins().size(), before);
}

}  // namespace
}  // namespace kiv
