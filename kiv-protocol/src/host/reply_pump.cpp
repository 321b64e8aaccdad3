/*
 * Sends requests to a plugin and waits for the replies, turning whatever goes wrong into a
 * PluginError. A request gets its number, is written through the plugin's stdin slot, and is
 * answered by reply_pump, which takes frames from the queue, passes log and progress replies to
 * the sink and returns the first other one. await_reply and expect_ok_reply narrow that to the
 * reply a caller wants. Batches go out without waiting for an answer, so the senders first look
 * for an early error, which stays in `stashed` for the next wait.
 */
#include "kiv-protocol/src/host/reply_pump.h"

#include <fmt/format.h>

#include "kiv-protocol/src/host/host_timings.h"
#include "lib/arrow/stream_writer.h"

namespace kiv {

namespace {

using Clock = std::chrono::steady_clock;

// Numbers start at 1, because 0 in current_request means that no request is running. Before the
// handshake has set both hello and the version, requests go out without a number.
std::optional<std::uint64_t> request_number(PluginProcess& process, const PluginRequest& request) {
    if (!process.hello || process.protocol_version == 0) return std::nullopt;
    switch (request_numbering(request)) {
        case RequestNumbering::never:
            return std::nullopt;
        // Belongs to the request already under way, so it borrows that number and doesn't advance
        // the counter.
        case RequestNumbering::running: {
            auto running = process.current_request->load();
            if (running == 0) return std::nullopt;
            return running;
        }
        case RequestNumbering::fresh:
            break;
    }
    ++process.next_request_id;
    // Published before the frame is written: send_cancel reads it from other threads, and
    // reply_pump compares reply ids with it.
    process.current_request->exchange(process.next_request_id);
    return process.next_request_id;
}

// Waits for the next read outcome until the deadline (none: no limit). A plugin that has exited
// while something it started still holds its stdout would keep the wait open for ever, so the
// wait looks at the child now and then and, once it has exited, ends its whole group.
FrameQueue::Received next_outcome(PluginProcess& process, std::optional<Clock::time_point> deadline) {
    bool group_ended = false;
    for (;;) {
        auto slice_end = Clock::now() + host_timings().exit_check_interval;
        // Never sleep past the deadline: with 30 ms left and a longer check interval, this slice
        // lasts 30 ms.
        if (deadline && *deadline < slice_end) slice_end = *deadline;
        auto received = process.frames->receive_until(slice_end);
        // A frame or the end of the queue goes back before the child is looked at, so output
        // queued before an exit is still delivered.
        if (received.status != FrameQueue::Status::timed_out) return received;
        if (deadline && Clock::now() >= *deadline) return received;
        if (group_ended) continue;
        auto exited = try_wait_child(*process.child);
        if (exited && *exited) {
            // Taken only now because try_wait_child locks the same non-recursive mutex itself.
            std::lock_guard lock(process.child->lock);
            (void)process.child->child.terminate();
            // The group is ended once, then the wait goes on: what is left in the pipe still
            // arrives, followed by its end.
            group_ended = true;
        }
    }
}

PluginError protocol_error(const PluginProcess& process, std::string message) {
    return PluginError{plugin_errors::Protocol{process.label, std::move(message)}};
}

// The output ended or broke. A stream that ends inside a frame is most often a plugin that died
// while writing it: then how it exited is the news, not the frame it left unfinished.
PluginError read_failure(const PluginProcess& process, const FrameError& error) {
    // Kinds other than Invalid are reported as an exit. For a frame cut short, exited_error waits
    // a little for the child; without a status the protocol error is the better answer.
    if (error.kind != FrameError::Kind::Invalid) return exited_error(process);
    if (error.cut_short) {
        PluginError exited = exited_error(process);
        if (exited.as<plugin_errors::Exited>()->status) return exited;
    }
    return protocol_error(process, error.message);
}

// Copies the error out and leaves the outcome untouched, so a stashed reply can be examined and
// still be read later. Arrow data, failed reads and JSON that doesn't parse as a response all
// count as no error.
std::optional<reply::Error> as_error_reply(const ReadOutcome& outcome) {
    if (!outcome) return std::nullopt;
    const Json* json = std::get_if<Json>(&*outcome);
    if (!json) return std::nullopt;
    auto response = deserialize_response(*json);
    if (!response) return std::nullopt;
    if (auto* error = std::get_if<reply::Error>(&*response)) return *error;
    return std::nullopt;
}

// Strings appear without quotes, other values as compact JSON. Bytes that aren't UTF-8 are
// replaced, because dump would otherwise throw on them.
std::string field_text(const Json& value) {
    if (value.is_string()) return value.get<std::string>();
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

// Folds five levels into three prefixes and appends the fields: an Info message `done` with a
// field rows of 3 becomes `info: done rows=3`.
std::string log_line(const reply::Log& log) {
    std::string line;
    switch (log.level) {
        case LogLevel::Error:
        case LogLevel::Warn:
            line = "warning: ";
            break;
        case LogLevel::Info:
            line = "info: ";
            break;
        case LogLevel::Debug:
        case LogLevel::Trace:
            line = "debug: ";
            break;
    }
    line += log.message;
    for (const auto& [key, value] : log.fields.items()) line += fmt::format(" {}={}", key, field_text(value));
    return line;
}

// With done 3, total 10 and the message `copying` the line is `info: copying (3/10)`; without the
// message it is `info: 3/10`. A total without a done count is left out.
std::string progress_line(const reply::Progress& progress) {
    std::string counts;
    if (progress.done) {
        counts = std::to_string(*progress.done);
        if (progress.total) counts += "/" + std::to_string(*progress.total);
    }
    if (!progress.message) return "info: " + counts;
    if (counts.empty()) return "info: " + *progress.message;
    return fmt::format("info: {} ({})", *progress.message, counts);
}

PluginError remote_error(const PluginProcess& process, const reply::Error& error) {
    return PluginError{plugin_errors::Remote{process.label, error.message, error.code, error.kind}};
}

namespace {

// A `log` or `progress` reply, masked, to whoever the plugin's lines go to now.
void pass_to_log(const PluginProcess& process, const std::string& line) {
    // The sink is a copy taken under the relay's lock and called after its release, so a slow sink
    // doesn't hold up a redirect. These lines don't enter recent_lines, which keeps stderr only.
    if (PluginLogSink sink = plugin_log_sink(process); sink && *sink)
        (*sink)(process.label, mask_plugin_text(line));
}

// Writes through the plugin's stdin; a write that fails is answered by what the plugin said or
// how it ended.
PluginResult<void> write_through_stdin(PluginProcess& process,
                                       const std::function<base::Result<void>(BufferedWriter&)>& write) {
    if (write_to_stdin(*process.stdin, write)) return {};
    return std::unexpected(failure_after_write_error(process));
}

}  // namespace

PluginResult<void> send_request(PluginProcess& process, const PluginRequest& request) {
    auto id = request_number(process, request);
    return write_through_stdin(process,
                               [&](BufferedWriter& writer) { return send_json_frame(writer, id, request); });
}

PluginResult<void> send_request(PluginProcess& process, const PluginRequest& request, std::string_view sql) {
    auto id = request_number(process, request);
    return write_through_stdin(
        process, [&](BufferedWriter& writer) { return send_json_frame_with_sql(writer, id, request, sql); });
}

// A plugin that refuses a request may send an error and close its stdin, so the failed write is
// only a symptom. One outcome is awaited for a short time; unless it is an error reply, the exit
// is reported.
PluginError failure_after_write_error(PluginProcess& process) {
    auto received = process.frames->receive_until(Clock::now() + host_timings().write_failure_wait);
    if (received.outcome) {
        if (auto error = as_error_reply(*received.outcome)) return remote_error(process, *error);
    }
    return exited_error(process);
}

PluginResult<Reply> reply_pump(PluginProcess& process, std::optional<std::chrono::milliseconds> time_limit,
                               std::string_view waiting_for) {
    for (;;) {
        // The stash is older than anything in the queue, so it goes first; taking it out lets the
        // next round read the queue.
        std::optional<ReadOutcome> outcome = std::exchange(process.stashed, std::nullopt);
        if (!outcome) {
            std::optional<Clock::time_point> deadline;
            // The deadline is set anew for each frame, so the limit bounds silence, not the whole
            // request: with a limit of 5 s, a log reply after 4 s allows 5 s more.
            if (time_limit) {
                // A limit that doesn't fit the clock means no limit at all.
                auto now = Clock::now();
                // Adding a huge limit to now would overflow the clock and give a deadline in the
                // past.
                if (*time_limit <
                    std::chrono::duration_cast<std::chrono::milliseconds>(Clock::time_point::max() - now))
                    deadline = now + *time_limit;
            }
            auto received = next_outcome(process, deadline);
            if (received.status == FrameQueue::Status::timed_out)
                return plugin_failure(plugin_errors::Timeout{process.label, std::string(waiting_for)});
            if (received.status == FrameQueue::Status::closed) return std::unexpected(exited_error(process));
            outcome = std::move(received.outcome);
        }
        if (!*outcome) return std::unexpected(read_failure(process, outcome->error()));
        if (auto* arrow = std::get_if<ArrowBytes>(&**outcome)) return Reply{std::move(*arrow)};
        const Json& json = std::get<Json>(**outcome);
        auto received = deserialize_envelope(json);
        if (!received) {
            return std::unexpected(
                protocol_error(process, fmt::format("unknown message {}: {}",
                                                    json.dump(-1, ' ', false, Json::error_handler_t::replace),
                                                    received.error().message)));
        }
        // Log and progress replies are handled before the id check, so they pass whatever id they
        // carry.
        if (auto* log = std::get_if<reply::Log>(&received->response)) {
            pass_to_log(process, log_line(*log));
            continue;
        }
        if (auto* progress = std::get_if<reply::Progress>(&received->response)) {
            pass_to_log(process, progress_line(*progress));
            continue;
        }
        auto running = process.current_request->load();
        // A reply without an id is accepted. One with id 4 while request 5 runs means the two
        // sides are out of step, and its content must not be taken for the answer to 5.
        if (received->id && *received->id != running) {
            return std::unexpected(protocol_error(
                process, fmt::format("a reply to request {} arrived while request {} was running",
                                     *received->id, running)));
        }
        return Reply{std::move(received->response)};
    }
}

PluginError unexpected_reply_error(const PluginProcess& process, std::string_view waiting_for,
                                   const Response& response) {
    return PluginError{plugin_errors::Unexpected{
        process.label, fmt::format("`{}`", response_variant_name(response)), std::string(waiting_for)}};
}

PluginError unexpected_reply_error(const PluginProcess& process, std::string_view waiting_for,
                                   const Reply& reply) {
    if (const auto* response = std::get_if<Response>(&reply))
        return unexpected_reply_error(process, waiting_for, *response);
    return PluginError{plugin_errors::Unexpected{process.label, "`Arrow data`", std::string(waiting_for)}};
}

// Waits without a time limit. Arrow data is unexpected here, and an error reply, which reply_pump
// returns like any other, becomes a failure.
PluginResult<Response> await_reply(PluginProcess& process, std::string_view waiting_for) {
    auto reply = reply_pump(process, std::nullopt, waiting_for);
    if (!reply) return std::unexpected(reply.error());
    auto* response = std::get_if<Response>(&*reply);
    if (!response) return std::unexpected(unexpected_reply_error(process, waiting_for, *reply));
    if (auto* error = std::get_if<reply::Error>(response))
        return std::unexpected(remote_error(process, *error));
    return std::move(*response);
}

PluginResult<void> request_expect_ok(PluginProcess& process, const PluginRequest& request,
                                     std::string_view waiting_for) {
    if (auto sent = send_request(process, request); !sent) return sent;
    return expect_ok_reply(process, waiting_for);
}

// Separate from request_expect_ok for callers that send more frames between the request and its
// `ok`.
PluginResult<void> expect_ok_reply(PluginProcess& process, std::string_view waiting_for) {
    auto response = await_reply(process, waiting_for);
    if (!response) return std::unexpected(response.error());
    if (!std::holds_alternative<reply::Ok>(*response))
        return std::unexpected(unexpected_reply_error(process, waiting_for, *response));
    return {};
}

namespace {

// Looks once, without waiting, for a reply the plugin has already sent; an `error` reply among
// them is the failure, and the reply stays stashed for the next wait either way.
std::optional<PluginError> error_already_sent(PluginProcess& process) {
    // There is room for one outcome only: receiving another while it is full would lose a reply.
    if (!process.stashed) {
        auto received = process.frames->try_receive();
        if (received.outcome) process.stashed = std::move(received.outcome);
    }
    if (!process.stashed) return std::nullopt;
    if (auto error = as_error_reply(*process.stashed)) return remote_error(process, *error);
    return std::nullopt;
}

PluginResult<void> write_arrow(PluginProcess& process, std::span<const std::byte> stream) {
    return write_through_stdin(process,
                               [&](BufferedWriter& writer) { return write_arrow_frame(writer, stream); });
}

}  // namespace

PluginResult<void> send_arrow_stream(PluginProcess& process, std::span<const std::byte> stream) {
    if (auto error = error_already_sent(process)) return std::unexpected(std::move(*error));
    return write_arrow(process, stream);
}

// Each call sends a complete Arrow stream holding the schema and one batch. It is built in
// send_buffer, and the bytes passed on are a view of it, so the buffer must not change until the
// write has returned.
PluginResult<void> send_result_sets(PluginProcess& process, const arrow::RecordBatch& batch) {
    if (auto error = error_already_sent(process)) return std::unexpected(std::move(*error));
    process.send_buffer.clear();
    if (auto stream = arrow::write_stream(process.send_buffer, batch.schema, std::span(&batch, 1)); !stream)
        return std::unexpected(arrow_error(process.label, std::move(stream.error())));
    return write_arrow(process, process.send_buffer.bytes());
}

// An error found while sending is returned and also stays stashed. A caller that has dealt with it
// calls this, or the next reply_pump would hand the same error to a later request; other stashed
// replies are kept.
void drop_stashed_error(PluginProcess& process) {
    if (process.stashed && as_error_reply(*process.stashed)) process.stashed.reset();
}

}  // namespace kiv
