// The host against a source plugin written in Node.js on the npm apache-arrow package: an
// independent Arrow implementation on the other end of the pipe, reached through the real calls.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "kiv-protocol/src/handshake.h"
#include "kiv-protocol/src/plugin_calls.h"
#include "kiv-protocol/tests/host_fixture.h"

namespace kiv {
namespace {

namespace fs = std::filesystem;
using testing::CollectingSink;
using testing::json;

// KIV_SOURCE_DIR is set by the build, so the plugin is found whatever the working directory.
const fs::path plugin_folder = fs::path(KIV_SOURCE_DIR) / "kiv-protocol" / "tests" / "plugins";
const fs::path npm_folder = fs::path(KIV_SOURCE_DIR) / "tests" / "npm";

// The shell's `command -v` exits with 0 when it finds the program; its output is discarded.
bool node_present() { return std::system("command -v node >/dev/null 2>&1") == 0; }

// Prepares each test for a real Node process, with short host timings and a sink that collects
// what the plugin writes on stderr.
class NodeInteropPlugin : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping in SetUp also keeps the test body from running.
        if (!node_present()) GTEST_SKIP() << "node is not installed";
        // With node present, a missing package means an incomplete setup, so this fails instead of
        // skipping.
        ASSERT_TRUE(fs::exists(npm_folder / "node_modules" / "apache-arrow"))
            << "run scripts/setup to install apache-arrow";
        set_host_timings(testing::fast_timings());
        ::unsetenv("KIV_PLUGIN_HANDSHAKE_TIMEOUT_MS");
    }

    CollectingSink sink;
};

TEST_F(NodeInteropPlugin, HandshakeDescribeOpenAndClose) {
    // The expected plugin id is passed in here; the other test leaves it out and still gets a
    // session.
    auto process = plugin_handshake(plugin_folder / "kiv-source-arrowjs", PluginId{PluginKind::source, "arrowjs"},
                                    sink.sink(), std::nullopt);
    ASSERT_TRUE(process) << fmt_plugin_error(process.error());
    const auto& hello = hello_info(*process);
    EXPECT_EQ(hello.name, "arrowjs");
    EXPECT_EQ(hello.version, "1.0.0");
    EXPECT_EQ(hello.provides, (std::vector<PluginId>{{PluginKind::source, "arrowjs"}}));
    EXPECT_TRUE(has_capability(*process, "load"));
    EXPECT_EQ(process->kind, PluginKind::source);
    EXPECT_EQ(process->protocol_version, 1u);

    // Describing runs on the process the handshake started, so the order of these calls matters.
    auto described = describe_plugin(*process);
    ASSERT_TRUE(described) << fmt_plugin_error(described.error());
    ASSERT_EQ(described->connection_fields.size(), 1u);
    const auto& field = described->connection_fields[0];
    EXPECT_EQ(field.name, "frame_rows");
    EXPECT_EQ(field.kind, ConnectionFieldKind::integer);
    // A default of 1000 goes with the field not being required: the other test opens with empty
    // settings.
    EXPECT_EQ(field.default_, Json(1000));
    EXPECT_FALSE(field.required);
    EXPECT_TRUE(described->option_fields.empty());
    EXPECT_EQ(described->identifier_quote, "\"");
    EXPECT_EQ(described->message_limit, std::nullopt);

    auto opened = open_connection(*process, json(R"({"frame_rows":3})"), true);
    EXPECT_TRUE(opened) << fmt_plugin_error(opened.error());

    // The id is copied first because closing takes the process over by move.
    std::uint64_t id = process->registry_id;
    close_plugin(std::move(*process));
    // The closed process must be gone from the registry; other running plugins are allowed.
    for (const auto& running : running_plugins()) EXPECT_NE(running.registry_id, id);
    // Node writes nothing on stderr unless it fails.
    EXPECT_EQ(sink.taken(), std::vector<std::string>{});
}

TEST_F(NodeInteropPlugin, OpenRefusesABadSettingAndTheSessionGoesOn) {
    auto process = plugin_handshake(plugin_folder / "kiv-source-arrowjs", std::nullopt, sink.sink(), std::nullopt);
    ASSERT_TRUE(process) << fmt_plugin_error(process.error());
    // Three ways to miss a whole number above 0: zero itself, a number given as text, and a
    // fraction.
    for (const char* connection : {R"({"frame_rows":0})", R"({"frame_rows":"3"})", R"({"frame_rows":1.5})"}) {
        auto refused = open_connection(*process, json(connection), false);
        ASSERT_FALSE(refused) << connection;
        EXPECT_EQ(fmt_plugin_error(refused.error()), "`frame_rows` must be a whole number above 0") << connection;
        // The lookup gives null when the error is of another type, so it's checked before its
        // fields are read.
        const auto* remote = refused.error().as<plugin_errors::Remote>();
        ASSERT_NE(remote, nullptr);
        EXPECT_EQ(remote->code, "arrowjs/bad-connection");
        EXPECT_EQ(remote->kind, "config");
    }
    // After three refusals the same process still accepts a connection, so a bad setting doesn't
    // end the session.
    EXPECT_TRUE(open_connection(*process, json("{}"), false));
    close_plugin(std::move(*process));
}

}  // namespace
}  // namespace kiv
