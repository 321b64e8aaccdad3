#include "kiv-protocol/src/plugin_side/host_channel.h"

#include <chrono>

#include "kiv-protocol/src/wire/frames.h"

namespace kiv {

namespace {

// How much Arrow data the reader takes ahead of the handler. Past it the reader leaves the
// rest in the pipe, so the host's writes wait (a result is never held whole in memory), while
// requests, `cancel` among them, are still read the moment they come.
constexpr std::size_t read_ahead_bytes = 8 << 20;

bool is_cancel(const Json& value) {
    if (!value.is_object()) return false;
    auto type = value.find("type");
    return type != value.end() && *type == "cancel";
}

}  // namespace

HostChannel::HostChannel(os::Fd input, os::Fd output, CancelHandler on_cancel)
    : on_cancel_(std::move(on_cancel)), output_(std::move(output)) {
    reader_ = std::thread([this, fd = std::move(input)]() mutable { read_frames(std::move(fd)); });
}

HostChannel::~HostChannel() {
    frames_->close_receiving_end();
    if (reader_.joinable()) reader_.join();
}

void HostChannel::read_frames(os::Fd input) {
    BufferedReader reader(std::move(input));
    for (;;) {
        auto header = read_frame_header(reader);
        if (!header) {
            (void)frames_->push(std::unexpected(std::move(header.error())));
            break;
        }
        if (header->type == std::byte{'A'} && !frames_->wait_for_room(read_ahead_bytes)) break;
        auto outcome = read_frame_body(reader, *header);
        if (outcome) {
            if (auto* json = std::get_if<Json>(&*outcome); json && is_cancel(*json)) {
                auto request = deserialize_request(*json);
                if (request && on_cancel_) on_cancel_(request->id);
                if (request) continue;
            }
        }
        bool stop = !outcome.has_value();
        if (!frames_->push(std::move(outcome)) || stop) break;
    }
    frames_->close_sending_end();
}

base::Result<std::optional<HostFrame>> HostChannel::next() {
    if (failed_) return std::optional<HostFrame>{};
    FrameQueue::Received received;
    do {
        received = frames_->receive_until(std::chrono::steady_clock::now() + std::chrono::hours(1));
    } while (received.status == FrameQueue::Status::timed_out);
    if (received.status == FrameQueue::Status::closed) return std::optional<HostFrame>{};
    auto& outcome = *received.outcome;
    if (!outcome) {
        failed_ = true;
        if (outcome.error().kind == FrameError::Kind::End) return std::optional<HostFrame>{};
        return base::fail("the host broke the protocol: " + outcome.error().message);
    }
    if (auto* arrow = std::get_if<ArrowBytes>(&*outcome)) return std::optional<HostFrame>(std::move(*arrow));
    const auto& json = std::get<Json>(*outcome);
    auto request = deserialize_request(json);
    if (!request)
        return std::optional<HostFrame>(
            UnreadableMessage{"unknown message " + json.dump(-1, ' ', false, Json::error_handler_t::replace) +
                              ": " + request.error().message});
    return std::optional<HostFrame>(std::move(*request));
}

base::Result<void> HostChannel::reply(std::optional<std::uint64_t> id, const Response& response) {
    // Texts that aren't UTF-8 (a database's message, a column name) have their bad bytes
    // replaced, so that the reply still reaches the host.
    std::string text("J");
    text.append(serialize_reply(id, response).dump(-1, ' ', false, Json::error_handler_t::replace));
    std::lock_guard lock(output_lock_);
    return write_frame(output_, std::as_bytes(std::span(text)));
}

base::Result<void> HostChannel::send_arrow(std::span<const std::byte> stream) {
    std::lock_guard lock(output_lock_);
    return write_arrow_frame(output_, stream);
}

void HostChannel::log(LogLevel level, std::string message, Json fields) {
    (void)reply(std::nullopt, reply::Log{level, std::move(message), std::move(fields)});
}

}  // namespace kiv
