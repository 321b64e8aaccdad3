/*
 * Refuses a report's statements that are neither queries nor temporary tables or views, and picks
 * for each named connection whether its session is read-only. The check looks at statements alone
 * and touches no connection, so it can fail a report before anything is sent. The mode is chosen
 * per connection, from all the statements that name it, and an open session in the other mode is
 * closed, because the mode belongs to the session as it was opened.
 */
#include "kiv-core/src/binding/unmanaged_rules.h"

#include <algorithm>

#include <fmt/format.h>

#include "kiv-core/src/binding/connection_pool.h"
#include "kiv-core/src/binding/error_texts.h"
#include "kiv-core/src/binding/rendered_statement.h"
#include "kiv-protocol/src/host/handshake.h"

namespace kiv {

RunResult<> check_unmanaged_statements(std::string_view report,
                                       std::span<const RenderedStatement> statements) {
    for (const auto& statement : statements) {
        if (statement.kind != StatementKind::Other) continue;
        return run_failure(
            DiagnosticCode::run_failed,
            fmt::format("{}: unmanaged report `{}` may only run SELECT/WITH or CREATE [OR REPLACE] "
                        "TEMP|TEMPORARY TABLE|VIEW, but found `{}`; nothing was run — rewrite the "
                        "statement, or give the report a YAML to declare it",
                        statement_label(statement), report,
                        statement_excerpt(statement.sql, statement.holds_secret)));
    }
    return {};
}

void set_read_only(const LockedSession& session, bool read_only) {
    PooledConnection& connection = session.connection();
    if (connection.read_only_in_force == read_only) return;
    // The process is moved out and the member emptied before the close, so the connection no
    // longer holds a session while its plugin is being closed. Without an open session only the
    // flag changes.
    if (connection.session) {
        auto process = std::move(*connection.session);
        connection.session.reset();
        close_plugin(std::move(process));
    }
    connection.read_only_in_force = read_only;
}

RunResult<> choose_read_only_modes(ConnectionPool& pool, std::span<const std::string> connections,
                                   std::span<const RenderedStatement> statements) {
    for (const auto& name : connections) {
        auto connection = resolve_connection(pool, name);
        if (!connection)
            return run_failure(DiagnosticCode::run_failed, std::move(connection.error().message));
        // One temporary table is enough: a report with a query and a CREATE TEMP on the same
        // connection gets a writable session for both.
        bool makes_temp = std::ranges::any_of(statements, [&](const RenderedStatement& statement) {
            return statement.connection == name && statement.kind == StatementKind::CreateTemp;
        });
        LockedSession session(**connection);
        set_read_only(session, makes_temp ? false : !(*connection)->lookup_loaded);
    }
    return {};
}

}  // namespace kiv
