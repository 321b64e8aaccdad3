/*
 * Checks where the answer to "what does this executable provide" comes from. A file name that
 * spells out the kind answers by itself, while a `kiv-plugin-` name has to be started and asked
 * through a hello request, whose answer is then reused.
 */
#include "kiv-protocol/src/install/plugin_provides.h"

#include <gtest/gtest.h>

#include "kiv-protocol/tests/host/host_fixture.h"

namespace kiv {
namespace {

using testing::ScriptedPlugin;

TEST(DiscoveryProvides, SinglePluginNameIsNeverStarted) {
    // The path doesn't exist, so success proves that the name alone was enough.
    auto provides = ask_plugin_provides("/no/such/folder/kiv-format-csv");
    ASSERT_TRUE(provides) << provides.error().message;
    EXPECT_EQ(*provides, (std::vector<PluginId>{{PluginKind::format, "csv"}}));
}

TEST(DiscoveryProvides, PackageIsAskedOnceWhileUnchanged) {
    set_host_timings(testing::fast_timings());
    auto plugin =
        ScriptedPlugin::make("kiv-plugin-pg", {{"hello", {{"provides", {"source/pg", "destination/pg"}}}}});
    const std::vector<PluginId> expected{{PluginKind::source, "pg"}, {PluginKind::destination, "pg"}};
    // The second round must give the same answer without another hello, which the count below
    // confirms.
    for (int i = 0; i < 2; ++i) {
        auto provides = ask_plugin_provides(plugin.executable);
        ASSERT_TRUE(provides) << provides.error().message;
        EXPECT_EQ(*provides, expected);
    }
    int hellos = 0;
    for (const auto& request : plugin.received_requests()) hellos += request["type"] == "hello";
    EXPECT_EQ(hellos, 1);
    std::filesystem::remove_all(plugin.folder());
}

TEST(DiscoveryProvides, FailureNamesTheExecutable) {
    // This name doesn't tell the kind, so the missing executable has to be started and fails.
    auto provides = ask_plugin_provides("/no/such/folder/kiv-plugin-pg");
    ASSERT_FALSE(provides);
    EXPECT_TRUE(
        provides.error().message.starts_with("can't ask /no/such/folder/kiv-plugin-pg what it provides: "))
        << provides.error().message;
}

}  // namespace
}  // namespace kiv
