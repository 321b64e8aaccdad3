/*
 * Checks a rendered Binding against its live connections without running its ordinary statements.
 * Statements go first, in order: each is sent to the plugin's `check`, except those that create
 * temporary tables, which are executed. Declared sources are then probed with a query that returns
 * no rows, and their columns are compared with the declaration. Problems with a statement or
 * source are gathered as findings and reported together at the end, while a connection that can't
 * be resolved or opened stops the check at once.
 */
#include "kiv-core/src/binding/live_checks.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <tuple>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "kiv-core/src/binding/binding_state.h"
#include "kiv-core/src/binding/column_kind.h"
#include "kiv-core/src/binding/connection_pool.h"
#include "kiv-core/src/binding/error_texts.h"
#include "kiv-core/src/binding/pool_render_session.h"
#include "kiv-core/src/binding/rendered_statement.h"
#include "kiv-core/src/binding/secret_request.h"
#include "kiv-core/src/project/profile_lookup.h"
#include "kiv-core/src/project/project.h"
#include "kiv-core/src/secrets/secret_store.h"
#include "kiv-protocol/src/host/handshake.h"
#include "kiv-protocol/src/host/plugin_calls.h"
#include "kiv-protocol/src/host/source_session.h"

namespace kiv {

namespace {

// For conditions the calling code must have guaranteed; it prints the text and aborts, so nothing
// after a call runs.
[[noreturn]] void broken_invariant(const char* text) {
    std::fputs(text, stderr);
    std::fputc('\n', stderr);
    std::abort();
}

// Project folder, source, connection and the target used for it.
using ProbeKey = std::tuple<std::string, std::string, std::string, std::string>;

// True the first time the process asks for the key.
bool first_probe(ProbeKey key) {
    // Shared by all checks in the process and guarded by the mutex. The key is recorded before the
    // probe runs, so a later check with the same key skips it whatever the outcome was.
    static std::mutex mutex;
    static std::set<ProbeKey> probed;
    std::lock_guard lock(mutex);
    return probed.insert(std::move(key)).second;
}

bool same_name_ignoring_ascii_case(std::string_view a, std::string_view b) {
    // Only A to Z are folded, so `Customer_ID` equals `customer_id`, while bytes outside ASCII
    // must match exactly.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return std::ranges::equal(a, b, {}, lower, lower);
}

// What the source plugin of the type says quotes an identifier; it is started for that alone.
base::Result<std::optional<std::string>> identifier_quote(const ConnectionPool& pool,
                                                          const std::string& type) {
    // Uses a short-lived process of its own instead of the pooled session, and closes it before
    // looking at the answer. Unlike the resolver's version, it keeps the plugin's error text.
    auto plugin = pool.resolver->find_plugin(PluginId{PluginKind::source, type});
    if (!plugin) return std::unexpected(plugin.error());
    auto process = plugin_handshake(plugin->executable, plugin->plugin, nullptr, pool.project_folder);
    if (!process) return base::fail(fmt_plugin_error(process.error()));
    auto described = describe_plugin(*process);
    close_plugin(std::move(*process));
    if (!described) return base::fail(fmt_plugin_error(described.error()));
    return described->identifier_quote;
}

// Carries what one check learns from statement to statement. A failed `RunResult` from
// `check_statement` means the check can't go on; a rejected statement is only added to the
// findings, so the rest are still checked. It holds references, so the state and its pool must
// outlive it.
class LiveCheck {
  public:
    explicit LiveCheck(BindingState& state) : state_(state), pool_(*state.pool) {}

    RunResult<> check_statement(const RenderedStatement& statement) {
        const std::string& name = statement.connection;
        // Reached again for each later statement on a connection whose plugin can't check, so the
        // warning appears once per connection.
        if (not_checkable_.contains(name)) return {};
        auto pooled = resolve_connection(pool_, name);
        if (!pooled) return run_failure(DiagnosticCode::run_failed, std::move(pooled.error().message));
        // Held until the method returns, so no other request can come between opening the session
        // and using it.
        LockedSession session(**pooled);
        auto process = open_source_connection(session);
        if (!process) return run_failure(DiagnosticCode::run_failed, std::move(process.error().message));
        if (!has_capability(**process, "check")) {
            emit_warning(state_.context.sink,
                         fmt::format("  not checkable: the `{}` source plugin (connection `{}`) can't check "
                                     "statements without running them",
                                     connection_type(pool_, name).value_or(""), name));
            not_checkable_.insert(name);
            return {};
        }
        const bool creates = statement.kind == StatementKind::CreateTemp;
        emit_sql_log(state_.context.sink, statement_label(statement) + (creates ? "" : " (check)"),
                     logged_sql(statement));
        // Starts out as success; the execute branch overwrites it only on failure.
        PluginResult<void> outcome;
        {
            // Scoped to the request alone, so the connection counts as holding a secret only while
            // this statement is being sent and answered.
            SecretRequest secret(**pooled, statement.holds_secret);
            if (creates) {
                // Later statements read what it creates, so it runs for real.
                auto executed =
                    await_execute_reply(**process, statement.sql, std::nullopt, [](arrow::RecordBatch) {});
                if (!executed) outcome = std::unexpected(std::move(executed.error()));
            } else {
                outcome = check_sql(**process, statement.sql);
            }
        }
        if (!outcome) record_failure(statement, outcome.error(), creates);
        // Noted after the failure is recorded, so a statement is never blamed on itself. A later
        // setup statement replaces the earlier one: with setups at `a.sql:3` and `a.sql:9`, a
        // query failing after both mentions `a.sql:9`.
        if (statement.kind == StatementKind::Other) setup_statements_[name] = statement_label(statement);
        return {};
    }

    // Compares one source table with its declaration. Sources or tables the project doesn't
    // declare are passed over, as there is nothing to compare. Failures become findings, so the
    // other probes still run.
    void probe(const std::string& connection, const SourceRelation& relation) {
        const Project& project = *state_.context.project;
        auto source = project.sources.find(relation.source);
        if (source == project.sources.end()) return;
        const SourceTable* table = find_source_table(source->second, relation.table);
        if (!table) return;
        const std::string name = fmt::format("{}.{}", relation.source, relation.table);
        // The target is part of the key because the same connection name can lead to another
        // database under another target.
        if (!first_probe({pool_.project_folder.string(), name, connection, target_of(connection)})) return;

        std::optional<std::string> quote;
        // Asking for the quote character starts a plugin, so it is done only when some part of the
        // name is to be quoted.
        if (relation.quoting.database || relation.quoting.schema || relation.quoting.identifier) {
            auto found = identifier_quote(pool_, connection_type(pool_, connection).value_or(""));
            if (!found) {
                findings_.push_back(
                    fmt::format("source `{}`: can't quote its name: {}", name, found.error().message));
                return;
            }
            quote = std::move(*found);
        }
        const std::string text = quote_relation(relation, quote);
        const PoolRenderSession session(connection, state_.pool,
                                        [&](const std::string& label, const std::string& sql) {
                                            emit_sql_log(state_.context.sink, label, sql);
                                        },
                                        {});
        // The condition is never true, so the database returns the column names and types but no
        // rows.
        auto columns = session.columns(fmt::format("select * from {} where 1=0", text), connection);
        if (!columns) {
            findings_.push_back(fmt::format("source `{}` ({} on connection `{}`): {}", name, text, connection,
                                            columns.error().message));
            return;
        }
        compare_columns(name, text, connection, *table, *columns);
    }

    // Joins the findings into a single failure, each after the first on an indented line of its
    // own; no findings means success.
    RunResult<> outcome() const {
        if (findings_.empty()) return {};
        return run_failure(DiagnosticCode::query_failed, fmt::format("{}", fmt::join(findings_, "\n    ")));
    }

  private:
    void record_failure(const RenderedStatement& statement, const PluginError& error, bool created) {
        std::string finding = fmt::format("{}: {}", statement_label(statement),
                                          plugin_error_text(error, statement.holds_secret));
        auto setup = setup_statements_.find(statement.connection);
        // The hint is given only for statements that were checked, not for those that were
        // executed, and only if a setup statement came earlier on the same connection.
        if (!created && setup != setup_statements_.end())
            finding += fmt::format(
                " (may be a false positive: the setup statement at {} wasn't executed during the check)",
                setup->second);
        findings_.push_back(std::move(finding));
    }

    std::string target_of(const std::string& connection) const {
        const Profiles& profiles = *pool_.resolver->profiles;
        auto profile = profiles.connections.find(connection);
        // A name without a profile passes null, which leaves the choice of target to the profiles
        // alone.
        return chosen_target(profiles, profile == profiles.connections.end() ? nullptr : &profile->second);
    }

    // Walks the declared columns, so extra columns in the database are not reported. For example,
    // `id` declared `bigint` but returned as `Utf8` is a finding, while one declared `geography`
    // only draws a warning, because that name is in no known family.
    void compare_columns(const std::string& name, const std::string& relation, const std::string& connection,
                         const SourceTable& table, const ColumnTypes& returned) {
        for (const SourceColumn& column : table.columns) {
            auto found = std::ranges::find_if(returned, [&](const auto& entry) {
                return same_name_ignoring_ascii_case(entry.first, column.name);
            });
            if (found == returned.end()) {
                std::vector<std::string> names;
                for (const auto& entry : returned) names.push_back(entry.first);
                findings_.push_back(fmt::format(
                    "source `{}`: declared column `{}` isn't in {} on connection `{}` (it has: {})", name,
                    column.name, relation, connection, fmt::join(names, ", ")));
                continue;
            }
            // Without a declared type, being present is all that is asked of the column.
            if (!column.data_type) continue;
            const std::optional<bool> same_kind = column_kind_of_type(*column.data_type, found->second);
            // Tests whether there is an answer at all; the next branch reads the answer itself,
            // which is valid only once this one has been ruled out.
            if (!same_kind) {
                emit_warning(state_.context.sink,
                             fmt::format("  source `{}`: column `{}`'s `data_type: {}` isn't a type "
                                         "KIV can compare, so only its presence was checked",
                                         name, column.name, *column.data_type));
            } else if (!*same_kind) {
                findings_.push_back(fmt::format(
                    "source `{}`: column `{}` is declared `{}`, but {} on connection `{}` returns {}", name,
                    column.name, *column.data_type, relation, connection, found->second));
            }
        }
    }

    BindingState& state_;
    ConnectionPool& pool_;
    // Names of connections whose plugin lacks the `check` capability.
    std::set<std::string> not_checkable_;
    std::map<std::string, std::string> setup_statements_;  // connection to "file:line"
    std::vector<std::string> findings_;
};

}  // namespace

RunResult<> run_checks(BindingState& state, const std::vector<RenderedStatement>& statements,
                       const std::vector<ConnectionSources>& source_uses) {
    // Must come before `LiveCheck` is made, since its constructor dereferences the pool.
    if (!state.pool) broken_invariant("pool");
    LiveCheck check(state);
    for (const RenderedStatement& statement : statements) {
        if (auto checked = check.check_statement(statement); !checked) return checked;
    }
    // `probe` dereferences the project without testing it, so this condition is what allows the
    // calls below.
    if (state.context.project && !state.context.project->sources.empty()) {
        for (const ConnectionSources& use : source_uses) {
            // Source uses without a connection name have nothing to be probed on.
            if (!use.connection) continue;
            for (const SourceRelation& relation : use.sources) check.probe(*use.connection, relation);
        }
    }
    // Reached even when statements were rejected, so one result covers the findings from both
    // statements and sources.
    return check.outcome();
}

}  // namespace kiv
