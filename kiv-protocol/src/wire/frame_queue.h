#pragma once
// The queue between a plugin's frame-reader thread (one producer) and its handle (one consumer).
// It never blocks the producer; "closed" is reported only after the last item has been taken.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

#include "kiv-protocol/src/wire/frames.h"

namespace kiv {

class FrameQueue {
  public:
    // False once the receiving end is gone.
    bool push(ReadOutcome outcome);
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
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<ReadOutcome> items_;
    bool sender_gone_ = false;
    bool receiver_gone_ = false;
};

}  // namespace kiv
