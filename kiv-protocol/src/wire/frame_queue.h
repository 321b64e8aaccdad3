#pragma once
// The queue between a frame-reader thread (one producer) and the one consumer of its frames.
// A push never blocks; a producer that must not read ahead without bound waits for room first.
// "closed" is reported only after the last item has been taken.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

#include "kiv-protocol/src/wire/frames.h"

namespace kiv {

class FrameQueue {
  public:
    // False once the receiving end is gone.
    bool push(ReadOutcome outcome);
    // Waits until the Arrow bytes queued are fewer than `limit` (so one frame always fits);
    // false once the receiving end is gone.
    bool wait_for_room(std::size_t limit);
    void close_sending_end();
    void close_receiving_end();

    enum class Status { item, timed_out, closed };
    struct Received {
        Status status = Status::closed;
        std::optional<ReadOutcome> outcome;
    };
    Received receive_until(std::chrono::steady_clock::time_point deadline);
    Received try_receive();

  private:
    Received take_front();

    std::mutex mutex_;
    std::condition_variable ready_;
    std::condition_variable room_;
    std::deque<ReadOutcome> items_;
    std::size_t arrow_bytes_ = 0;
    bool sender_gone_ = false;
    bool receiver_gone_ = false;
};

}  // namespace kiv
