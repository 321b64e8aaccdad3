/*
 * Turns connection names into pooled plugin sessions in two stages. Resolving looks up the profile
 * entry, finds the plugin and renders the settings without starting anything; opening starts the
 * process and sends it those settings. The pool's map has its own lock, and each connection has
 * another that is held while its session is used. Errors about the plugin or its settings wait
 * inside the pooled connection until something tries to open it. Closing empties the session but
 * leaves the connection pooled, so a later open starts a new process.
 */
#include "kiv-core/src/binding/connection_pool.h"

#include <fmt/format.h>

#include "kiv-core/src/binding/error_texts.h"
#include "kiv-core/src/project/profile_lookup.h"
#include "kiv-core/src/secrets/secret_store.h"
#include "kiv-protocol/src/host/handshake.h"
#include "kiv-protocol/src/host/idle_plugins.h"
#include "kiv-protocol/src/host/plugin_calls.h"

namespace kiv {

namespace {

// Masks every line of the plugin by what the request in flight holds.
PluginLogSink masking_log_sink(std::shared_ptr<std::atomic<bool>> secret_in_request,
                               TextPairCallback handler) {
    // The flag is read anew for each line, so masking follows the request in flight at that
    // moment. Capturing the shared pointer keeps the flag alive even if the sink outlasts its
    // connection.
    return std::make_shared<const std::function<void(std::string_view, std::string_view)>>(
        [secret_in_request, handler](std::string_view plugin, std::string_view line) {
            if (!handler || !*handler) return;
            auto masked = mask_source_error(line, secret_in_request->load());
            (*handler)(plugin, masked.view());
        });
}

}  // namespace

base::Result<ConnectionEntry> find_connection_entry(const ConnectionResolver& resolver,
                                                    std::string_view name) {
    const Profiles& profiles = *resolver.profiles;
    auto found = find_profile(profiles, ProfileRole::connection, name);
    if (auto* entry = std::get_if<ProfileEntryFound>(&found))
        return ConnectionEntry{entry->entry->type, entry->entry->settings};
    if (std::holds_alternative<ProfileNotFound>(found))
        return base::fail(fmt::format("connection `{}` isn't under `{}:` in {}", name,
                                      profiles.section_name(ProfileRole::connection), profiles.file));
    // What remains is a profile that exists but gives no usable entry for the target; the lookup
    // of the target supplies the text.
    return base::fail(select_profile_target(profiles, ProfileRole::connection, name));
}

base::Result<std::shared_ptr<PooledConnection>> resolve_connection(ConnectionPool& pool,
                                                                   std::string_view name) {
    {
        // The lock covers only the map lookup, not the plugin search and rendering below, so other
        // names aren't held up meanwhile. Two callers may therefore both resolve the same name.
        std::lock_guard lock(pool.pooled_lock);
        if (auto it = pool.pooled.find(name); it != pool.pooled.end()) return it->second;
    }
    auto entry = find_connection_entry(*pool.resolver, name);
    // Nothing is pooled on this path, so the next request for the name looks in the profiles
    // again.
    if (!entry) return std::unexpected(std::move(entry.error()));

    auto connection = std::make_shared<PooledConnection>();
    connection->name = std::string(name);
    connection->project_folder = pool.project_folder;
    // This result and the rendered settings are stored even when they hold an error;
    // `open_source_connection` reports it.
    connection->plugin = pool.resolver->find_plugin(PluginId{PluginKind::source, entry->type});
    connection->rendered_settings = pool.resolver->render_settings(*entry);
    connection->log_sink = masking_log_sink(connection->secret_in_request, pool.log_handler);
    connection->idle_plugins = pool.idle_plugins;
    connection->read_only_requested = pool.read_only;
    connection->read_only_in_force = pool.read_only;

    std::lock_guard lock(pool.pooled_lock);
    // One made meanwhile for the same name is replaced (and released when its last user lets go).
    pool.pooled.insert_or_assign(std::string(name), connection);
    return connection;
}

base::Result<std::string> connection_type(const ConnectionPool& pool, std::string_view name) {
    auto entry = find_connection_entry(*pool.resolver, name);
    if (!entry) return std::unexpected(std::move(entry.error()));
    return std::move(entry->type);
}

// Reuses the session if there is one. The returned pointer refers into the connection, so it may
// be used only while the caller still holds the lock and the session hasn't been closed.
base::Result<PluginProcess*> open_source_connection(const LockedSession& session) {
    PooledConnection& connection = session.connection();
    if (connection.session) return &*connection.session;
    if (!connection.plugin) return std::unexpected(connection.plugin.error());
    if (!connection.rendered_settings) return std::unexpected(connection.rendered_settings.error());

    auto process =
        take_or_start_plugin(connection.idle_plugins, connection.plugin->executable,
                             connection.plugin->plugin, connection.log_sink, connection.project_folder);
    if (!process) return base::fail(plugin_error_text(process.error(), false));
    // The plugin is asked for read-only mode only if the pool requested it, it is still in force
    // and the plugin lists the capability.
    bool read_only = connection.read_only_requested && connection.read_only_in_force &&
                     has_capability(*process, "read_only");
    auto opened = open_connection(*process, *connection.rendered_settings, read_only);
    if (!opened) {
        // Discarding the handle ends the process.
        return base::fail(
            fmt::format("can't open the source connection: {}", plugin_error_text(opened.error(), false)));
    }
    // Stored only after the open succeeded, so a failed attempt leaves no session behind and the
    // next call starts afresh.
    connection.session.emplace(std::move(*process));
    return &*connection.session;
}

RunResult<> open_sessions(ConnectionPool& pool, std::string_view name, std::size_t statements) {
    auto connection = resolve_connection(pool, name);
    if (!connection) return run_failure(DiagnosticCode::run_failed, std::move(connection.error().message));
    bool keeps_sessions = false;
    {
        // The capability is copied out of this block because the process pointer must not be used
        // once the lock is released.
        LockedSession session(**connection);
        auto process = open_source_connection(session);
        if (!process)
            return run_failure(DiagnosticCode::connection_failed, std::move(process.error().message));
        keeps_sessions = has_capability(**process, "sessions");
    }
    if (keeps_sessions) return {};
    auto type = connection_type(pool, name);
    return run_failure(
        DiagnosticCode::run_failed,
        fmt::format("this Binding runs {} statements on connection `{}`, but the `{}` source plugin "
                    "can't hold one session across them; nothing was run",
                    statements, name, type ? *type : std::string()));
}

void close_sessions(ConnectionPool& pool) {
    // The pointers are copied so that the pool's lock is free while this waits for a session whose
    // request is still running.
    std::vector<std::shared_ptr<PooledConnection>> connections;
    {
        std::lock_guard lock(pool.pooled_lock);
        for (const auto& [name, connection] : pool.pooled) connections.push_back(connection);
    }
    for (const auto& connection : connections) {
        LockedSession session(*connection);
        // The exchange leaves the optional empty; moving the process straight out would leave a
        // moved-from session that looks open.
        if (connection->session) close_plugin(std::move(*std::exchange(connection->session, std::nullopt)));
    }
}

}  // namespace kiv
