/*
 * Runs one request on the plugin process and reads its replies in order until the one that ends
 * it, returning the first failure at once. A statement's answer is either `no_result` alone or a
 * run of Arrow frames, which ResultReader decodes and passes on batch by batch, so the whole
 * result isn't gathered here. A load goes the other way: request, batches, end marker, then one
 * reply. Batches given to the sink before a failure aren't taken back, so its rows are complete
 * only when an outcome is returned.
 */
#include "kiv-protocol/src/host/source_session.h"

#include <fmt/format.h>

#include "kiv-protocol/src/host/reply_pump.h"
#include "lib/arrow/stream_reader.h"

namespace kiv {

namespace {

constexpr std::string_view execute_reply = "an execute reply";
constexpr std::string_view result_data = "result data";
constexpr std::string_view loaded_reply = "a loaded reply";

// Holds references, so it must not outlive the process and sink it was made with;
// await_execute_reply uses it as a temporary for one result.
struct ResultReader {
    PluginProcess& process;
    const ResultBatchSink& sink;
    std::shared_ptr<const arrow::Schema> schema;
    std::uint64_t row_count = 0;
    std::uint64_t frame_count = 0;

    PluginResult<void> take(ArrowBytes frame) {
        // Counted before decoding, so messages number frames from 1: a second frame that differs
        // is reported as frame 2.
        ++frame_count;
        // The frame's bytes become the batches' buffers: decoded in place, not copied.
        auto stream = arrow::read_stream(std::move(frame.bytes));
        if (!stream) return std::unexpected(arrow_error(process.label, std::move(stream.error())));
        // Taken from the first frame even when it holds no batches, so an empty result still has a
        // schema; that frame then passes the comparison with itself.
        if (!schema) schema = stream->schema;
        if (*stream->schema != *schema) {
            return plugin_failure(plugin_errors::Protocol{
                process.label,
                fmt::format("Arrow frame {} of the result has another schema than the first", frame_count)});
        }
        for (auto& batch : stream->batches) {
            // The reader bounds each batch, but a plugin may send batches without end.
            if (__builtin_add_overflow(row_count, static_cast<std::uint64_t>(batch.num_rows), &row_count)) {
                return plugin_failure(plugin_errors::Protocol{
                    process.label, fmt::format("the result has more than {} rows", UINT64_MAX)});
            }
            sink(std::move(batch));
        }
        return {};
    }

    PluginResult<ExecuteOutcome> read_to_end() {
        for (;;) {
            auto reply = reply_pump(process, std::nullopt, result_data);
            if (!reply) return std::unexpected(std::move(reply.error()));
            if (auto* frame = std::get_if<ArrowBytes>(&*reply)) {
                if (auto taken = take(std::move(*frame)); !taken)
                    return std::unexpected(std::move(taken.error()));
                continue;
            }
            const auto& response = std::get<Response>(*reply);
            if (std::holds_alternative<reply::ResultEnd>(response)) {
                // A result with no rows still needs one frame: without any there is no schema to
                // report.
                if (!schema) return std::unexpected(missing_schema_error(process.label));
                return ExecuteOutcome{ExecuteOutcome::Rows{row_count, schema}};
            }
            // Unlike await_reply, reply_pump hands an `error` reply back as an ordinary response,
            // so this loop has to turn it into a failure itself.
            if (auto* error = std::get_if<reply::Error>(&response))
                return std::unexpected(remote_error(process, *error));
            return std::unexpected(unexpected_reply_error(process, result_data, response));
        }
    }
};

}  // namespace

PluginResult<ExecuteOutcome> await_execute_reply(PluginProcess& process, std::string_view sql,
                                                 std::optional<std::uint64_t> row_limit,
                                                 const ResultBatchSink& sink) {
    if (auto sent = send_request(process, request::Execute{.sql = {}, .row_limit = row_limit}, sql); !sent)
        return std::unexpected(std::move(sent.error()));
    auto response = await_reply(process, execute_reply);
    if (!response) return std::unexpected(std::move(response.error()));
    if (auto* none = std::get_if<reply::NoResult>(&*response))
        return ExecuteOutcome{ExecuteOutcome::NoResult{none->rows_affected}};
    if (!std::holds_alternative<reply::Result>(*response))
        return std::unexpected(unexpected_reply_error(process, execute_reply, *response));
    return ResultReader{process, sink, nullptr}.read_to_end();
}

PluginResult<LoadedTable> await_loaded_reply(PluginProcess& process, std::string name,
                                             std::shared_ptr<const arrow::Schema> schema,
                                             std::vector<arrow::RecordBatch> batches) {
    if (auto sent = send_request(process, request::Load{std::move(name)}); !sent)
        return std::unexpected(std::move(sent.error()));
    // The plugin learns the schema from the data, so a table without rows still sends a batch.
    if (batches.empty()) batches.push_back(arrow::empty_batch(std::move(schema)));
    for (const auto& batch : batches) {
        if (auto sent = send_result_sets(process, batch); !sent) {
            // The plugin's error answers this load, so the next request must not read it again.
            drop_stashed_error(process);
            return std::unexpected(std::move(sent.error()));
        }
    }
    // An `error` sent after the last batch went out is still picked up by await_reply, which
    // returns it as the plugin's failure.
    if (auto sent = send_request(process, request::ResultSetEnd{}); !sent)
        return std::unexpected(std::move(sent.error()));
    auto response = await_reply(process, loaded_reply);
    if (!response) return std::unexpected(std::move(response.error()));
    auto* loaded = std::get_if<reply::Loaded>(&*response);
    if (!loaded) return std::unexpected(unexpected_reply_error(process, loaded_reply, *response));
    return LoadedTable{std::move(loaded->relation), std::move(loaded->warning)};
}

}  // namespace kiv
