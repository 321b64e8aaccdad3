/*
 * Runs one query through a freshly started source plugin and gathers its rows. run_read_only_query
 * goes through its stages in a fixed order: row limit, connection entry, text checks, plugin
 * lookup, handshake, opening, execution, close. The connection's type picks both the SQL policy
 * and the plugin. open_read_only must succeed before execute_query runs, and the enforcement text
 * it returns travels into the finished document. Rows gather in a RowCollector and are cut to the
 * limit at the end.
 */
#include "kiv-core/src/query/read_only_query.h"

#include <cstdio>

#include <fmt/format.h>

#include "kiv-core/src/binding/connection_resolver.h"
#include "kiv-core/src/binding/error_texts.h"
#include "kiv-core/src/binding/profile_settings.h"
#include "kiv-core/src/project/profile_lookup.h"
#include "kiv-core/src/project/project.h"
#include "kiv-core/src/query/read_only_sql.h"
#include "kiv-core/src/results/result_json.h"
#include "kiv-core/src/results/row_collector.h"
#include "kiv-core/src/secrets/secret_store.h"
#include "kiv-protocol/src/host/handshake.h"
#include "kiv-protocol/src/host/plugin_calls.h"
#include "kiv-protocol/src/host/source_session.h"

namespace kiv {

namespace {

// The type whose plugin may lack `read_only`: its connection then runs on the checks of the
// text alone, and the document says so.
constexpr std::string_view sql_validated_type = "databricks";

base::Result<const ProfileTarget*> connection_entry(const Project& project, std::string_view name) {
    auto found = find_profile(project.profiles, ProfileRole::connection, name);
    if (auto* entry = std::get_if<ProfileEntryFound>(&found)) return entry->entry;
    return base::fail(fmt::format("connection `{}` has no entry for this target", name));
}

base::Error source_failure(const PluginError& error) { return base::Error{plugin_error_text(error, false)}; }

// Opens the connection as the plugin's capabilities allow; gives how read-only is kept.
base::Result<std::string> open_read_only(PluginProcess& process, const ProfileTarget& entry) {
    // The capability is tested before the settings are rendered, so a plugin that can't keep the
    // connection read-only is turned away without being sent them. The same flag then picks the
    // open call and the text returned.
    const bool sandboxed = has_capability(process, "read_only");
    if (!sandboxed && entry.type != sql_validated_type)
        return base::fail(fmt::format("the {} plugin cannot guarantee a read-only connection", entry.type));
    auto settings = render_connection(entry.settings);
    if (!settings) return std::unexpected(std::move(settings.error()));
    auto opened = sandboxed ? open_sandboxed(process, std::move(*settings))
                            : open_connection(process, std::move(*settings), false);
    if (!opened) return std::unexpected(source_failure(opened.error()));
    return std::string(sandboxed ? session_enforcement : sql_validation_enforcement);
}

base::Result<RowCollector> execute_query(PluginProcess& process, std::string_view sql,
                                         std::uint64_t max_rows) {
    RowCollector collector;
    collector.max_rows = max_rows;
    // With a limit of 100 the plugin is asked for 101 rows, and the caller takes a 101st as proof
    // that more existed. The caller has already capped max_rows at max_query_rows, so the addition
    // can't overflow.
    auto outcome = await_execute_reply(process, std::string(sql), max_rows + 1,
                                       [&](arrow::RecordBatch batch) { collect_rows(collector, batch); });
    if (!outcome) return std::unexpected(source_failure(outcome.error()));
    const auto* rows = outcome->as<ExecuteOutcome::Rows>();
    if (rows == nullptr) return base::fail("the query returned no result set");
    // Columns can still be empty after the reply, for example when no batch arrived; the schema
    // then supplies them, so that an empty result still names its columns.
    if (collector.columns.empty() && rows->schema) collector.columns = schema_columns(*rows->schema);
    return collector;
}

}  // namespace

PluginLogSink query_log_sink() {
    return std::make_shared<const std::function<void(std::string_view, std::string_view)>>(
        [](std::string_view plugin, std::string_view line) {
            const std::string text = fmt::format("{}: {}\n", plugin, mask_source_error(line, false).view());
            std::fwrite(text.data(), 1, text.size(), stderr);
        });
}

base::Result<RowsDocument> run_read_only_query(const Project& project, std::string_view connection,
                                               std::string_view sql, std::uint64_t max_rows,
                                               PluginLogSink log_sink) {
    // The limit is tested first because execute_query adds one to it and the trim below converts
    // it to a signed offset.
    if (max_rows < 1 || max_rows > max_query_rows) return base::fail("max_rows must be between 1 and 100000");
    auto entry = connection_entry(project, connection);
    if (!entry) return std::unexpected(std::move(entry.error()));
    const std::string& type = (*entry)->type;
    // The policy is null for a type without one; the text is then parsed in the generic dialect
    // and no function is denied, while single-quoted table names are still refused.
    if (auto checked = check_read_only_sql(sql, find_dialect_policy(type)); !checked)
        return std::unexpected(std::move(checked.error()));

    auto plugin = find_project_plugin(project, PluginId{PluginKind::source, type});
    if (!plugin) return std::unexpected(std::move(plugin.error()));
    auto process =
        plugin_handshake(plugin->executable, plugin->plugin, std::move(log_sink), project.project_folder);
    if (!process) return base::fail(fmt_plugin_error(process.error()));
    // From here a failure drops the handle, which ends the plugin without a polite close.
    auto enforcement = open_read_only(*process, **entry);
    if (!enforcement) return std::unexpected(std::move(enforcement.error()));
    auto collected = execute_query(*process, sql, max_rows);
    if (!collected) return std::unexpected(std::move(collected.error()));
    close_plugin(std::move(*process));

    RowsDocument document;
    document.columns = std::move(collected->columns);
    document.rows = std::move(collected->rows);
    // With a limit of 100 and 101 rows held, the last one is erased and truncated is set; exactly
    // 100 rows stay as they are and truncated remains false.
    if (document.rows.size() > max_rows) {
        document.rows.erase(document.rows.begin() + static_cast<std::ptrdiff_t>(max_rows),
                            document.rows.end());
        document.truncated = true;
    }
    document.read_only_enforcement = std::move(*enforcement);
    document.connection = std::string(connection);
    document.target = project.target.name;
    return document;
}

}  // namespace kiv
