#include "kiv-protocol/src/plugin_side/serve.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>

#include <fmt/format.h>

#include "lib/os/heap.h"

namespace kiv {

namespace {

// Which request a `cancel` reaches. The host sends `cancel` right behind the request it names,
// so the reader thread can read it before the loop has started that request: it is kept until
// the request starts, and a cancel naming a request that has already ended is dropped.
class CancelState {
  public:
    explicit CancelState(PluginHandler& handler) : handler_(handler) {}

    // On the reader thread.
    void cancel(std::optional<std::uint64_t> id) {
        std::lock_guard lock(lock_);
        if (running_ && (!id || *id == running_id_)) return cancel_running();
        if (id && *id > last_started_) early_ = *id;
    }

    // The flag of the request that starts, already set when its cancel came first.
    const std::atomic<bool>& start(std::optional<std::uint64_t> id) {
        std::lock_guard lock(lock_);
        running_ = true;
        running_id_ = id.value_or(0);
        last_started_ = std::max(last_started_, running_id_);
        cancelled_ = false;
        if (id && early_ == *id) cancel_running();
        return cancelled_;
    }

    void end() {
        std::lock_guard lock(lock_);
        running_ = false;
    }

  private:
    void cancel_running() {
        if (cancelled_.exchange(true)) return;
        handler_.cancel();
    }

    PluginHandler& handler_;
    std::mutex lock_;
    bool running_ = false;
    std::uint64_t running_id_ = 0;
    std::uint64_t last_started_ = 0;
    std::optional<std::uint64_t> early_;
    std::atomic<bool> cancelled_{false};
};

Response hello_reply(PluginHandler& handler, const request::Hello& hello) {
    if (hello.min_version > plugin_protocol_version || hello.max_version < plugin_protocol_version)
        return reply::VersionMismatch{plugin_protocol_version, plugin_protocol_version};
    auto reply = handler.hello_as(hello.plugin);
    reply.protocol_version = plugin_protocol_version;
    return reply;
}

int broken(const base::Error& error) {
    std::fputs((error.message + "\n").c_str(), stderr);
    return 1;
}

}  // namespace

base::Result<std::optional<ArrowBytes>> RequestContext::next_arrow() {
    auto frame = channel_.next();
    if (!frame) return std::unexpected(frame.error());
    if (!*frame) return base::fail("the host closed its end in the middle of an exchange");
    if (auto* arrow = std::get_if<ArrowBytes>(&**frame)) return std::optional<ArrowBytes>(std::move(*arrow));
    if (auto* unreadable = std::get_if<UnreadableMessage>(&**frame)) return base::fail(unreadable->message);
    const auto& request = std::get<ReceivedRequest>(**frame).request;
    if (std::holds_alternative<request::ResultSetEnd>(request)) return std::optional<ArrowBytes>{};
    return base::fail(fmt::format("the host sent `{}` in the middle of an exchange", request_tag(request)));
}

base::Result<void> RequestContext::await_finish() {
    auto frame = channel_.next();
    if (!frame) return std::unexpected(frame.error());
    if (!*frame) return base::fail("the host closed its end in the middle of an exchange");
    if (std::holds_alternative<ArrowBytes>(**frame))
        return base::fail("the host sent more Arrow data than the request named result sets");
    if (auto* unreadable = std::get_if<UnreadableMessage>(&**frame)) return base::fail(unreadable->message);
    const auto& request = std::get<ReceivedRequest>(**frame).request;
    if (std::holds_alternative<request::Finish>(request)) return {};
    return base::fail(fmt::format("the host sent `{}` where `finish` was due", request_tag(request)));
}

reply::Error unsupported_request(const PluginRequest& request, std::string_view code) {
    return reply::Error{fmt::format("this plugin doesn't answer `{}` requests", request_tag(request)),
                        "plugin", std::string(code)};
}

int serve_plugin(PluginHandler& handler) {
    // A result goes through a plugin batch by batch, each in blocks of a few MiB.
    os::tune_heap();
    CancelState cancels(handler);
    HostChannel channel(os::Fd(::dup(STDIN_FILENO)), os::Fd(::dup(STDOUT_FILENO)),
                        [&](std::optional<std::uint64_t> id) { cancels.cancel(id); });
    for (;;) {
        auto frame = channel.next();
        if (!frame) return broken(frame.error());
        if (!*frame) return 0;
        // A message that isn't a request is answered without a number, so that whatever the
        // host waits for ends with it.
        if (auto* unreadable = std::get_if<UnreadableMessage>(&**frame)) {
            if (auto sent =
                    channel.reply(std::nullopt, reply::Error{unreadable->message, "plugin", std::nullopt});
                !sent)
                return broken(sent.error());
            continue;
        }
        // Arrow frames, `result_set_end` and `finish` outside an exchange are what is left of
        // one the handler has already failed.
        auto* received = std::get_if<ReceivedRequest>(&**frame);
        if (!received) continue;
        const auto& request = received->request;
        Response answer = reply::Ok{};
        if (auto* hello = std::get_if<request::Hello>(&request)) {
            answer = hello_reply(handler, *hello);
        } else if (std::holds_alternative<request::ResultSetEnd>(request) ||
                   std::holds_alternative<request::Finish>(request) ||
                   std::holds_alternative<request::Cancel>(request)) {
            continue;
        } else if (std::holds_alternative<request::Close>(request)) {
            handler.close();
            (void)channel.reply(received->id, reply::Ok{});
            return 0;
        } else {
            RequestContext context(channel, received->id, cancels.start(received->id));
            auto result = handler.handle(request, context);
            cancels.end();
            answer = result ? std::move(*result) : Response{std::move(result.error())};
        }
        if (auto sent = channel.reply(received->id, answer); !sent) return broken(sent.error());
    }
}

}  // namespace kiv
