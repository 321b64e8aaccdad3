/*
 * Lets a test run statements through plugin executables without loading a project. A test adds
 * connections as profiles; make_pool then builds a pool whose resolver reads those profiles and
 * finds executables through test_plugin, and connection() hands out a pooled connection, making
 * the pool if there is none. Events collect in a buffer that events() filters by kind. statement()
 * builds a rendered statement by hand, so no template or compiled file is needed.
 */
#pragma once
// A Binding's state on a fresh target folder, with connections served by the built test
// plugins: `sqlite`, `sqlite_plain` and `chaos` (whose script each test writes).

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "kiv-core/src/binding/binding_state.h"
#include "kiv-core/src/binding/connection_pool.h"
#include "kiv-core/src/binding/connection_resolver.h"
#include "kiv-core/src/binding/rendered_statement.h"
#include "kiv-core/src/packages/plugin_declarations.h"
#include "kiv-core/src/project/profiles.h"
#include "kiv-core/src/run/run_event.h"
#include "kiv-core/src/run/run_request.h"
#include "kiv-core/tests/temp_folder.h"
#include "kiv-protocol/src/host/host_timings.h"

namespace kiv::testing {

using Json = nlohmann::ordered_json;

// The paths come from macros set by the build. Only source plugins match: another kind with the
// same name falls through to the project lookup.
inline base::Result<PluginExecutable> test_plugin(const PluginId& id) {
    static const std::map<std::string, std::string> executables = {
        {"sqlite", SQLITE_PLUGIN_EXECUTABLE},
        {"sqlite_plain", SQLITE_PLAIN_PLUGIN_EXECUTABLE},
        {"chaos", CHAOS_PLUGIN_EXECUTABLE}};
    if (auto found = executables.find(id.name); found != executables.end() && id.kind == PluginKind::source)
        return PluginExecutable{found->second, id};
    // Any other plugin is declared by a project whose plugin folder holds nothing.
    return find_declared_plugin("/nonexistent", {PluginDependency{{}, id.name, "*", {}}}, id);
}

// The context and the resolver hold addresses of members, so the object mustn't be moved, and it
// has to outlive the pools it makes.
struct BindingFixture {
    TempFolder folder;
    Profiles profiles;
    RunRequest request;
    // Kept so that the channel's receiving end lives as long as the fixture; events() reads the
    // buffer instead.
    std::unique_ptr<EventReceiver> receiver;
    BindingContext context;
    BindingState state{context};

    BindingFixture() {
        // Misbehaving plugins cost milliseconds, not the protocol's seconds.
        HostTimings timings;
        timings.close_reply_wait = std::chrono::milliseconds(200);
        timings.close_exit_wait = std::chrono::milliseconds(200);
        // Set through a free function, not on the pool, and before any plugin of this fixture
        // starts.
        set_host_timings(timings);

        profiles.file = (folder / "profiles.yml").string();
        auto [sender, events] = make_event_channel();
        receiver = std::move(events);
        context.sink = RunEventSink{std::move(sender), std::make_shared<EventBuffer>()};
        context.request = &request;
        context.run_folder = folder / "target/run/report/default/runs/20260101T000000Z-abcd";
        // The spool folder lies inside the run folder, so `run_folder` has to be set first.
        std::filesystem::create_directories(spool_folder(state));
    }

    // A connection profile with one `dev` entry.
    void add_connection(const std::string& name, const std::string& type, Json settings) {
        Profile profile;
        profile.targets["dev"] = ProfileTarget{type, std::move(settings)};
        profiles.connections[name] = std::move(profile);
    }
    void add_sqlite(const std::string& name, Json settings = Json::object(),
                    const std::string& type = "sqlite") {
        // A path given by the test wins; otherwise the connection `db` uses `db.db` in the
        // temporary folder.
        if (!settings.contains("path")) settings["path"] = (folder / (name + ".db")).string();
        // The source opens only a database that is there; an empty file is an empty database.
        const std::filesystem::path database = settings["path"].get<std::string>();
        // An existing database is left as it is, and nothing is made when the parent folder is
        // missing, so a test can reuse a filled database or point at one that can't be opened.
        if (std::filesystem::is_directory(database.parent_path()) && !std::filesystem::exists(database))
            write_file(database, "");
        add_connection(name, type, std::move(settings));
    }
    // A chaos connection playing the script.
    void add_chaos(const std::string& name, const Json& script) {
        // The settings carry only the path of the script, so each connection name gets a script
        // file of its own.
        auto path = folder / (name + ".chaos.json");
        write_file(path, script.dump());
        add_connection(name, "chaos", Json{{"script", path.string()}});
    }

    // Each call replaces `state.pool`. A test that needs a read-only pool calls this before
    // connection(), which keeps a pool that is already there.
    std::shared_ptr<ConnectionPool> make_pool(bool read_only = false) {
        auto resolver = std::make_shared<ConnectionResolver>();
        resolver->profiles = &profiles;
        resolver->project_folder = folder.path();
        resolver->find_plugin = test_plugin;
        // Settings are passed on as written, so template braces in a test's JSON stay literal.
        resolver->render_settings = [](const ConnectionEntry& entry) -> base::Result<Json> {
            return entry.settings;
        };
        auto pool = std::make_shared<ConnectionPool>();
        pool->project_folder = folder.path();
        pool->resolver = std::move(resolver);
        pool->log_handler = plugin_log_handler(state.context.sink);
        pool->read_only = read_only;
        state.pool = pool;
        return pool;
    }

    // A failed resolve marks the test as failed but doesn't stop it, so the caller can get null.
    std::shared_ptr<PooledConnection> connection(const std::string& name) {
        if (!state.pool) make_pool();
        auto pooled = resolve_connection(*state.pool, name);
        EXPECT_TRUE(pooled) << (pooled ? "" : pooled.error().message);
        return pooled ? *pooled : nullptr;
    }

    // The events sent so far, of one kind.
    template <typename Kind>
    std::vector<Kind> events() {
        std::vector<Kind> found;
        // Events are copied out under the buffer's lock, so the returned list doesn't change while
        // more are sent.
        std::lock_guard lock(state.context.sink.buffer->lock);
        for (const auto& event : state.context.sink.buffer->events)
            if (const auto* kind = std::get_if<Kind>(&event.value)) found.push_back(*kind);
        return found;
    }
};

// The defaults fit a fixture on which `add_sqlite("db")` was called. The file names are only text
// here; neither file is created.
inline RenderedStatement statement(std::string sql, bool makes_tab = true, std::string connection = "db",
                                   std::uint64_t line = 1) {
    RenderedStatement s;
    s.query = "sales";
    s.connection = std::move(connection);
    s.file = "reports/sales.sql";
    s.compiled_file = "target/compiled/sales/default/sales.sql";
    s.line = line;
    s.sql = std::move(sql);
    s.makes_tab = makes_tab;
    return s;
}

}  // namespace kiv::testing
