#pragma once
// A plugin's end of the wire: requests and Arrow frames read from its stdin on a reader thread,
// replies, Arrow frames and log records written to its stdout. A `cancel` is handed to the
// plugin on the reader thread the moment it arrives, so it can stop work that is running.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <variant>

#include "kiv-protocol/src/wire/buffered_io.h"
#include "kiv-protocol/src/wire/frame_queue.h"
#include "kiv-protocol/src/wire/replies.h"
#include "kiv-protocol/src/wire/requests.h"
#include "lib/base/result.h"
#include "lib/os/fd.h"

namespace kiv {

// A JSON message that isn't a request the plugin can read, and why.
struct UnreadableMessage {
    std::string message;
};

// One frame from the host: a request with its number, the bytes of one Arrow IPC stream, or a
// message that doesn't read as a request.
using HostFrame = std::variant<ReceivedRequest, ArrowBytes, UnreadableMessage>;

class HostChannel {
  public:
    // Called on the reader thread with the number a `cancel` names.
    using CancelHandler = std::function<void(std::optional<std::uint64_t>)>;

    HostChannel(os::Fd input, os::Fd output, CancelHandler on_cancel);
    // Waits for the reader, which ends when the host closes the plugin's stdin.
    ~HostChannel();
    HostChannel(const HostChannel&) = delete;
    HostChannel& operator=(const HostChannel&) = delete;

    // The next frame; none once the host has closed its end. Fails when the host broke the
    // framing; nothing is read after that.
    base::Result<std::optional<HostFrame>> next();

    base::Result<void> reply(std::optional<std::uint64_t> id, const Response& response);
    // One complete Arrow IPC stream as an `A` frame.
    base::Result<void> send_arrow(std::span<const std::byte> stream);
    // A `log` reply; the host shows it with the plugin's name. Errors are dropped: logging
    // never stops the work.
    void log(LogLevel level, std::string message, Json fields = Json::object());

  private:
    void read_frames(os::Fd input);

    std::shared_ptr<FrameQueue> frames_ = std::make_shared<FrameQueue>();
    CancelHandler on_cancel_;
    std::mutex output_lock_;
    BufferedWriter output_;
    bool failed_ = false;
    std::thread reader_;
};

}  // namespace kiv
