#pragma once
// A Binding's source connections: one pooled connection per connection name, resolved when its
// name is first asked for and opened (its plugin started) only when something first talks to
// the database. Once open it is one session: every statement and live query on that name goes
// through the same plugin process, one request at a time under the session's lock.

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "kiv-core/src/binding/run_error.h"
#include "kiv-core/src/render/profile_provider.h"
#include "kiv-core/src/run/run_event_sink.h"
#include "kiv-protocol/src/host/plugin_process.h"
#include "kiv-protocol/src/wire/identity.h"
#include "lib/base/result.h"

namespace kiv {

class IdlePlugins;

// A connection's profile entry for the run's target.
struct ConnectionEntry {
    std::string type;                                                    // the source plugin's name
    nlohmann::ordered_json settings = nlohmann::ordered_json::object();  // as written
};

// The executable that serves a plugin, and the identity it must say in its `hello`.
struct PluginExecutable {
    std::filesystem::path executable;
    PluginId plugin;
};

// The profiles and the plugin lookup of the project; read-only once made, shared by every pool
// and handed to the Binding's renderers, whose `connection` values and `source()` quoting it
// answers.
struct ConnectionResolver final : ProfileProvider {
    const Profiles* profiles = nullptr;
    std::filesystem::path project_folder;
    // The installed executable of a plugin, or why there is none.
    std::function<base::Result<PluginExecutable>(const PluginId&)> find_plugin;
    // The entry's settings as the plugin gets them (templates rendered), or why they can't be.
    std::function<base::Result<nlohmann::ordered_json>(const ConnectionEntry&)> render_settings;

    // The entry with its settings rendered; the values of its secret settings are registered
    // for masking. Without a role a name may be a connection or a destination, not both.
    std::expected<Connection, std::string> find_profile_entry(std::string_view name,
                                                              std::optional<ProfileRole> role) const override;
    // Asks the source plugin's `describe`; the plugin is started for it and closed again.
    std::expected<std::optional<std::string>, std::string> identifier_quote_char(
        std::string_view plugin_type) const override;
};

struct PooledConnection {
    std::string name;
    std::filesystem::path project_folder;
    base::Result<PluginExecutable> plugin;
    base::Result<nlohmann::ordered_json> rendered_settings;
    PluginLogSink log_sink;
    IdlePlugins* idle_plugins = nullptr;  // where its plugin may wait, started ahead of the run
    // Set while the request in flight holds a secret, so that the plugin's log lines during it
    // are replaced rather than only masked.
    std::shared_ptr<std::atomic<bool>> secret_in_request = std::make_shared<std::atomic<bool>>(false);
    bool read_only_requested = false;

    // Guards everything below; held by whoever sends a request, for the whole request.
    std::mutex lock;
    std::optional<PluginProcess> session;
    bool read_only_in_force = false;
    bool lookup_loaded = false;
};

// Proof that the caller holds a pooled connection's lock: the operations that need the session
// take this, so none of them can lock it again.
class LockedSession {
  public:
    explicit LockedSession(PooledConnection& connection) : connection_(connection), hold_(connection.lock) {}
    PooledConnection& connection() const { return connection_; }

  private:
    PooledConnection& connection_;
    std::unique_lock<std::mutex> hold_;
};

struct ConnectionPool {
    std::filesystem::path project_folder;
    std::shared_ptr<const ConnectionResolver> resolver;
    TextPairCallback log_handler;  // (plugin, line) of every source plugin
    bool read_only = false;        // an unmanaged report's sessions
    // The command's plugins started ahead, from which a session takes its plugin; none outside a run.
    IdlePlugins* idle_plugins = nullptr;

    std::mutex pooled_lock;
    std::map<std::string, std::shared_ptr<PooledConnection>, std::less<>> pooled;
};

// The connection's profile entry, or "connection `{}` isn't under `{}:` in {}" and the texts of
// a profile without an entry for the target.
base::Result<ConnectionEntry> find_connection_entry(const ConnectionResolver& resolver,
                                                    std::string_view name);

// The pooled connection of the name, resolved on first use; starts nothing. Fails only when
// the profile has no entry: a missing plugin or unusable settings are kept and reported when
// the connection is opened.
base::Result<std::shared_ptr<PooledConnection>> resolve_connection(ConnectionPool& pool,
                                                                   std::string_view name);

// The plugin `type` of the connection's entry; pools nothing.
base::Result<std::string> connection_type(const ConnectionPool& pool, std::string_view name);

// The open plugin process of the session, started and opened if it isn't yet.
base::Result<PluginProcess*> open_source_connection(const LockedSession& session);

// Opens a connection that runs `statements` (two or more) statements and makes sure its plugin
// keeps one session across them.
RunResult<> open_sessions(ConnectionPool& pool, std::string_view name, std::size_t statements);

// Closes every open session politely; the pool stays usable.
void close_sessions(ConnectionPool& pool);

}  // namespace kiv
