#pragma once
// The request loop of a plugin: answers `hello` (with the protocol version check) and `close`,
// hands every other request to the plugin's handler and sends its answer, passes `cancel` to
// the handler for the request it names (also when it is read before that request has started),
// and skips what is left of an exchange the handler has already failed.

#include <atomic>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

#include "kiv-protocol/src/plugin_side/host_channel.h"

namespace kiv {

inline constexpr std::uint32_t plugin_protocol_version = 1;

// How a request ends: the reply that closes it, or the plugin's error.
using HandlerResult = std::expected<Response, reply::Error>;

// What a handler has of the running request: its number, and the channel for what it sends
// before its last reply (`result` and Arrow frames) or reads after the request (load data).
class RequestContext {
  public:
    RequestContext(HostChannel& channel, std::optional<std::uint64_t> id, const std::atomic<bool>& cancelled)
        : channel_(channel), id_(id), cancelled_(cancelled) {}

    base::Result<void> reply(const Response& response) { return channel_.reply(id_, response); }
    base::Result<void> send_arrow(std::span<const std::byte> stream) { return channel_.send_arrow(stream); }
    void log(LogLevel level, std::string message) { channel_.log(level, std::move(message)); }
    // The next Arrow frame of the running exchange; none once `result_set_end` has come.
    base::Result<std::optional<ArrowBytes>> next_arrow();
    // Waits for the `finish` that closes a write exchange after its last `result_set_end`.
    base::Result<void> await_finish();
    // Whether the host has cancelled this request; a handler that works in steps tests it.
    bool cancelled() const { return cancelled_; }

  private:
    HostChannel& channel_;
    std::optional<std::uint64_t> id_;
    const std::atomic<bool>& cancelled_;
};

class PluginHandler {
  public:
    virtual ~PluginHandler() = default;
    // The `hello` reply; the loop sets its protocol version.
    virtual reply::Hello hello() = 0;
    // The same when the host names the plugin it expects: an executable that provides several
    // plugins answers as the one asked for.
    virtual reply::Hello hello_as(const std::optional<PluginId>& /*asked*/) { return hello(); }
    // Every request but `hello`, `close`, `cancel` and `result_set_end`.
    virtual HandlerResult handle(const PluginRequest& request, RequestContext& context) = 0;
    // Called once when the host cancels the running request, to interrupt work that doesn't
    // test `RequestContext::cancelled`: on the reader thread while the request runs, or just
    // before it starts when its `cancel` came first.
    virtual void cancel() {}
    // The host asked to close; the loop answers `ok` afterwards.
    virtual void close() {}
};

// The error a handler gives for a request it does not serve.
reply::Error unsupported_request(const PluginRequest& request, std::string_view code);

// Serves requests on stdin and stdout until the host closes them or sends `close`. Returns the
// process exit code: 0, or 1 after a broken exchange (its cause written to stderr).
int serve_plugin(PluginHandler& handler);

}  // namespace kiv
