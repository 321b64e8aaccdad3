#pragma once
// One request at a time: numbering and writing a request, reading frames until the reply that
// ends it (forwarding `log` and `progress` on the way), and the common shapes of waiting.

#include <chrono>
#include <optional>
#include <span>
#include <string_view>
#include <variant>

#include "kiv-protocol/src/host/plugin_process.h"
#include "kiv-protocol/src/wire/requests.h"

namespace arrow {
struct RecordBatch;
}

namespace kiv {

// What the pump returns: a reply other than `log` and `progress`, or Arrow data.
using Reply = std::variant<Response, ArrowBytes>;

PluginResult<void> send_request(PluginProcess& process, const PluginRequest& request);
// An `execute` or `check` request without its own text, sent with `sql` in its place.
PluginResult<void> send_request(PluginProcess& process, const PluginRequest& request, std::string_view sql);
PluginError failure_after_write_error(PluginProcess& process);
PluginResult<Reply> reply_pump(PluginProcess& process, std::optional<std::chrono::milliseconds> time_limit,
                               std::string_view waiting_for);
// A reply other than `error`; an `error` reply becomes the plugin's own failure.
PluginResult<Response> await_reply(PluginProcess& process, std::string_view waiting_for);
PluginResult<void> request_expect_ok(PluginProcess& process, const PluginRequest& request,
                                     std::string_view waiting_for);
// The `ok` reply to a request sent.
PluginResult<void> expect_ok_reply(PluginProcess& process, std::string_view waiting_for);
PluginError unexpected_reply_error(const PluginProcess& process, std::string_view waiting_for,
                                   const Reply& reply);
PluginError unexpected_reply_error(const PluginProcess& process, std::string_view waiting_for,
                                   const Response& response);
PluginError remote_error(const PluginProcess& process, const reply::Error& error);

// Sends one encoded Arrow IPC stream as an `A` frame, unless the plugin has already sent an
// `error` reply (which stays queued for the next wait).
PluginResult<void> send_arrow_stream(PluginProcess& process, std::span<const std::byte> stream);
// The same for one record batch, encoded as a stream of its own: the schema, the batch and the
// end-of-stream marker, so that every frame can be read alone.
PluginResult<void> send_result_sets(PluginProcess& process, const arrow::RecordBatch& batch);
// Forgets an `error` reply that stopped a run of batches, for a caller whose exchange ends with
// that failure: left stashed, it would be taken as the answer to the next request.
void drop_stashed_error(PluginProcess& process);

std::string log_line(const reply::Log& log);
std::string progress_line(const reply::Progress& progress);

}  // namespace kiv
