/*
 * Runs a report's live queries, column probes and lookup loads against plugin processes. The three
 * methods share one path: lock the connection's session, open its plugin connection, check that
 * the run wasn't stopped, then send one request and turn the reply into results. The held session
 * is a local of each method, so the lock lasts until the method returns, errors included. For SQL,
 * whether it contains a secret is settled before anything is logged or sent, and that one answer
 * governs the log, the request and the error text.
 */
#include "kiv-core/src/binding/pool_render_session.h"

#include <limits>

#include <fmt/format.h>

#include "kiv-core/src/binding/connection_pool.h"
#include "kiv-core/src/binding/error_texts.h"
#include "kiv-core/src/binding/run_error.h"
#include "kiv-core/src/binding/secret_request.h"
#include "kiv-core/src/lookups/lookup_arrow.h"
#include "kiv-core/src/lookups/lookup_table.h"
#include "kiv-core/src/results/arrow_cells.h"
#include "kiv-core/src/secrets/secret_masking.h"
#include "kiv-core/src/secrets/secret_store.h"
#include "kiv-core/src/sqlsplit/statements.h"
#include "kiv-protocol/src/host/handshake.h"
#include "kiv-protocol/src/host/source_session.h"
#include "lib/arrow/type_text.h"

namespace kiv {
namespace {

// The pooled connection, kept alive while its session is locked.
struct HeldSession {
    // Declared first so that it is destroyed last: the lock in `session` is let go before the
    // connection it belongs to can be.
    std::shared_ptr<PooledConnection> connection;
    std::unique_ptr<LockedSession> session;
};

// The connection's session, locked until the operation ends: the Binding's statements wait
// for it as live queries wait for them.
base::Result<HeldSession> lock_session(ConnectionPool& pool, const std::optional<std::string>& given,
                                       const std::optional<std::string>& binding) {
    // A connection named in the call wins over the Binding's own; with neither there is nothing to
    // fall back on.
    const std::optional<std::string>& name = given ? given : binding;
    if (!name) {
        return base::fail(
            "no connection here: pass `profile=`, or give the report a `profile:` (this isn't a "
            "query's SQL)");
    }
    auto connection = resolve_connection(pool, *name);
    if (!connection) return std::unexpected(connection.error());
    auto session = std::make_unique<LockedSession>(**connection);
    return HeldSession{std::move(*connection), std::move(session)};
}

std::string logged_sql(const std::string& sql, bool masked) {
    // SQL with a secret is hidden whole, not just the secret in it.
    return masked ? std::string(secret_mask) : std::string(mask_text(sql).view());
}

// Fails on the first statement that isn't classified as a query, so `SELECT 1; DELETE FROM t` is
// turned down whole before any of it is sent.
base::Result<void> check_reads_only(const std::string& sql, bool masked) {
    for (const Statement& statement : split_statements(sql)) {
        if (classify_statement(statement.sql) == StatementKind::Query) continue;
        return base::fail(
            fmt::format("run_query() in an unmanaged report may only read, but got `{}`; give the "
                        "report a YAML to declare it",
                        statement_excerpt(statement.sql, masked)));
    }
    return {};
}

// Starting the plugin and opening its session take a while; a stop that came meanwhile found no
// request to cancel, so none may be sent now.
base::Result<void> check_not_stopped(const StopToken& stop) {
    if (stop.stopped()) return base::fail(stop_error(stop).message);
    return {};
}

std::vector<std::string> field_names(const arrow::Schema& schema) {
    std::vector<std::string> names;
    for (const arrow::Field& field : schema.fields) names.push_back(field.name);
    return names;
}

}  // namespace

std::uint64_t row_limit_for(std::uint64_t max_rows) {
    return max_rows == std::numeric_limits<std::uint64_t>::max() ? max_rows : max_rows + 1;
}

base::Result<SessionResult> PoolRenderSession::run_query(const std::string& sql, std::uint64_t max_rows,
                                                         const std::optional<std::string>& connection) const {
    auto held = lock_session(*pool_, connection, connection_);
    if (!held) return std::unexpected(held.error());
    PooledConnection& pooled = *held->connection;
    const bool masked = contains_secret(sql);
    // Checked before the log and before the plugin connection is opened, so a refused statement is
    // neither logged nor sent.
    if (pooled.read_only_requested) {
        if (auto reads = check_reads_only(sql, masked); !reads) return std::unexpected(reads.error());
    }
    if (sql_log_) sql_log_("run_query()", logged_sql(sql, masked));
    auto process = open_source_connection(*held->session);
    if (!process) return std::unexpected(process.error());
    if (auto running = check_not_stopped(stop_); !running) return std::unexpected(running.error());
    SessionResult result;
    std::uint64_t seen = 0;
    bool over_cap = false;
    // Called on the spot so that `request` lives exactly as long as the exchange and is gone
    // before the outcome is looked at.
    auto outcome = [&] {
        SecretRequest request(pooled, masked);
        return await_execute_reply(**process, sql, row_limit_for(max_rows), [&](arrow::RecordBatch batch) {
            const auto rows = static_cast<std::uint64_t>(batch.num_rows);
            // Counted for every batch, so a result far over the cap is never converted.
            if (rows > max_rows - std::min(seen, max_rows)) over_cap = true;
            // The count stops at the largest value rather than wrap, which would make a huge
            // result look small again.
            seen += std::min(rows, std::numeric_limits<std::uint64_t>::max() - seen);
            if (!over_cap) append_batch_rows(batch, calendar_, result.rows);
        });
    }();
    if (!outcome) return base::fail("run_query() failed: " + plugin_error_text(outcome.error(), masked));
    if (over_cap) {
        return base::fail(
            fmt::format("run_query() returned more than {} rows; it's meant for small lookups — raise "
                        "the cap with `run_query(sql, max_rows=N)` or `run_query_max_rows` in "
                        "kiv_project.yml",
                        max_rows));
    }
    // A statement that gives no result set succeeds here with no columns; `columns()` treats the
    // same reply as an error.
    if (const auto* rows = outcome->as<ExecuteOutcome::Rows>()) result.columns = field_names(*rows->schema);
    return result;
}

base::Result<ColumnTypes> PoolRenderSession::columns(const std::string& probe,
                                                     const std::optional<std::string>& connection) const {
    auto held = lock_session(*pool_, connection, connection_);
    if (!held) return std::unexpected(held.error());
    PooledConnection& pooled = *held->connection;
    const bool masked = contains_secret(probe);
    if (sql_log_) sql_log_("columns()", logged_sql(probe, masked));
    auto process = open_source_connection(*held->session);
    if (!process) return std::unexpected(process.error());
    if (auto running = check_not_stopped(stop_); !running) return std::unexpected(running.error());
    auto outcome = [&] {
        SecretRequest request(pooled, masked);
        // Only the schema of the reply is wanted, so one row is asked for and the batches are
        // thrown away.
        return await_execute_reply(**process, probe, 1, [](arrow::RecordBatch) {});
    }();
    if (!outcome) return base::fail(plugin_error_text(outcome.error(), masked));
    const auto* rows = outcome->as<ExecuteOutcome::Rows>();
    if (rows == nullptr) return base::fail("the query returned no result set");
    ColumnTypes columns;
    for (const arrow::Field& field : rows->schema->fields) {
        columns.emplace_back(field.name, arrow::arrow_type_text(field.type));
    }
    return columns;
}

base::Result<std::optional<LoadedLookup>> PoolRenderSession::load_lookup(const std::string& name,
                                                                         const LookupTable& table) const {
    // No name can be passed for a lookup, so it always goes to the Binding's own connection and
    // fails when there is none.
    auto held = lock_session(*pool_, std::nullopt, connection_);
    if (!held) return std::unexpected(held.error());
    PooledConnection& pooled = *held->connection;
    // A session opened read-only stays so: the table goes into it (a temporary table needs no
    // write access to the database), so the report's queries still can't change anything.
    auto process = open_source_connection(*held->session);
    if (!process) return std::unexpected(process.error());
    if (auto running = check_not_stopped(stop_); !running) return std::unexpected(running.error());
    // An empty optional is a success that says the plugin can't load tables, kept apart from an
    // error. The test comes before the table is built so that no conversion is wasted.
    if (!has_capability(**process, "load")) return std::optional<LoadedLookup>();
    auto batch = build_lookup_table(table);
    if (!batch) return std::unexpected(batch.error());
    if (sql_log_) {
        sql_log_(fmt::format("lookup `{}`", name),
                 fmt::format("-- {} rows loaded through the plugin's `load` request", table.rows.size()));
    }
    // Copied out before the batch is moved into the vector, since the request needs both.
    auto schema = batch->schema;
    std::vector<arrow::RecordBatch> batches;
    batches.push_back(std::move(*batch));
    auto loaded = await_loaded_reply(**process, name, std::move(schema), std::move(batches));
    if (!loaded) return base::fail(plugin_error_string(loaded.error()));
    // Set only after the plugin has confirmed the load, so a failed one leaves the flag as it was.
    pooled.lookup_loaded = true;
    return std::optional<LoadedLookup>(LoadedLookup{std::move(loaded->relation), std::move(loaded->warning)});
}

}  // namespace kiv
