#include "kiv-core/src/binding/statement_execution.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "kiv-core/src/binding/binding_state.h"
#include "kiv-core/src/binding/connection_pool.h"
#include "kiv-core/src/binding/error_texts.h"
#include "kiv-core/src/binding/rendered_statement.h"
#include "kiv-core/src/binding/result_set.h"
#include "kiv-core/src/binding/secret_request.h"
#include "kiv-core/src/run/run_request.h"
#include "kiv-core/src/secrets/secret_store.h"
#include "kiv-protocol/src/host/source_session.h"
#include "lib/arrow/file_writer.h"

namespace kiv {

namespace {

// The spool file of one statement, created with its first batch, and the columns that some row
// held a value in. A failure to write is kept and every later batch dropped, so the result is
// still read to its end.
class SpoolWriter {
  public:
    explicit SpoolWriter(std::filesystem::path path) : path_(std::move(path)) {}
    ~SpoolWriter() { abandon(); }

    void append(const arrow::RecordBatch& batch) {
        if (failure_) return;
        note_valued_columns(valued_columns_, batch);
        if (!writer_) {
            auto created = arrow::FileWriter::create(path_.string(), batch.schema);
            if (!created) return fail(std::move(created.error().message));
            writer_ = std::move(*created);
        }
        // The writer refuses a batch of another schema than the file's: readers trust it.
        if (auto appended = writer_->append(batch); !appended) fail(std::move(appended.error().message));
    }

    const std::optional<std::string>& failure() const { return failure_; }
    std::vector<bool> take_valued_columns() { return std::move(valued_columns_); }

    // Finishes the file; a result without batches gets a file of its schema alone.
    base::Result<void> finish(const std::shared_ptr<const arrow::Schema>& schema) {
        if (!writer_) {
            auto created = arrow::FileWriter::create(path_.string(), schema);
            if (!created) return std::unexpected(std::move(created.error()));
            writer_ = std::move(*created);
        }
        auto finished = writer_->finish();
        writer_.reset();
        return finished;
    }

    // Closes and deletes a file that won't be finished.
    void abandon() {
        if (writer_) writer_->abandon();
        writer_.reset();
    }

  private:
    void fail(std::string text) {
        failure_ = std::move(text);
        abandon();
    }

    std::filesystem::path path_;
    std::unique_ptr<arrow::FileWriter> writer_;
    std::optional<std::string> failure_;
    std::vector<bool> valued_columns_;
};

// Named by the compiled file, where the statement's line is: the template's control blocks may
// have put it on another line of the `.sql` file the label names.
RunError plugin_failure_error(const RenderedStatement& statement, const PluginError& failure) {
    auto message = fmt::format("{}:{}: {}", statement.compiled_file, statement.line,
                               plugin_error_text(failure, statement.holds_secret));
    if (const auto* remote = failure.as<plugin_errors::Remote>(); remote && remote->code)
        return RunError{std::move(message), plugin_error_code(*remote->code, remote->kind)};
    return RunError{std::move(message), DiagnosticCode::query_failed};
}

std::string outcome_text(const ExecuteOutcome& outcome) {
    if (const auto* rows = outcome.as<ExecuteOutcome::Rows>())
        return fmt::format("{} row{}", group_thousands(rows->row_count), rows->row_count == 1 ? "" : "s");
    const auto& none = *outcome.as<ExecuteOutcome::NoResult>();
    if (none.rows_affected) return fmt::format("no result set ({} affected)", *none.rows_affected);
    return "no result set";
}

}  // namespace

text::SharedText logged_sql(const RenderedStatement& statement) {
    if (statement.holds_secret) return "*****";
    auto masked = mask_text(statement.sql);
    if (masked.changed()) return std::move(masked).str();
    return statement.sql;
}

std::string statement_label(const RenderedStatement& statement) {
    return fmt::format("{}:{}", statement.file, statement.line);
}

RunResult<> execute_queries(BindingState& state, PooledConnection& connection, std::uint64_t statement_number,
                            const RenderedStatement& statement) {
    if (state.context.request->stop.stopped())
        return std::unexpected(stop_error(state.context.request->stop));
    auto label = statement_label(statement);
    emit_sql_log(state.context.sink, label, logged_sql(statement));

    SpoolWriter spool(spool_folder(state) / fmt::format("{}.arrow", statement_number));
    auto started = std::chrono::steady_clock::now();
    PluginResult<ExecuteOutcome> outcome = ExecuteOutcome{ExecuteOutcome::NoResult{}};
    {
        LockedSession session(connection);
        auto process = open_source_connection(session);
        if (!process)
            return run_failure(DiagnosticCode::connection_failed, std::move(process.error().message));
        // Starting the plugin and opening its session take a while; a stop that came meanwhile
        // found no statement to cancel, so this one must not be sent.
        if (state.context.request->stop.stopped())
            return std::unexpected(stop_error(state.context.request->stop));
        SecretRequest secret(connection, statement.holds_secret);
        outcome = await_execute_reply(**process, statement.sql, state.context.request->row_limit,
                                      [&](arrow::RecordBatch batch) { spool.append(batch); });
        if (outcome && spool.failure())
            outcome = std::unexpected(plugin_message_error((*process)->label, *spool.failure()));
    }
    if (!outcome) return std::unexpected(plugin_failure_error(statement, outcome.error()));

    emit_step(state.context.sink, StepLevel::debug, "Executed",
              fmt::format("{}  {}", label, outcome_text(*outcome)),
              std::chrono::steady_clock::now() - started);

    if (!statement.makes_tab) return {};
    const auto* rows = outcome->as<ExecuteOutcome::Rows>();
    if (!rows) {
        return run_failure(
            DiagnosticCode::no_result_set,
            fmt::format("{}: `{}` makes a tab, but its last statement returned no result set; if the "
                        "query only prepares data (a temp view, a SET), add `tab: false` to it in the YAML",
                        label, statement.query));
    }
    auto path = spool_folder(state) / fmt::format("{}.arrow", statement_number);
    if (auto finished = spool.finish(rows->schema); !finished)
        return run_failure(DiagnosticCode::run_failed, std::move(finished.error().message));
    SpooledResultSet result;
    result.query = statement.query;
    result.connection = statement.connection;
    result.spool_path = std::move(path);
    result.schema = rows->schema;
    result.rows = rows->row_count;
    result.valued_columns = spool.take_valued_columns();
    state.result_sets.push_back(std::move(result));
    return {};
}

}  // namespace kiv
