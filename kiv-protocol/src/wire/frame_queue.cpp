#include "kiv-protocol/src/wire/frame_queue.h"

namespace kiv {

bool FrameQueue::push(ReadOutcome outcome) {
    {
        std::lock_guard lock(mutex_);
        if (receiver_gone_) return false;
        items_.push_back(std::move(outcome));
    }
    ready_.notify_one();
    return true;
}

void FrameQueue::close_sending_end() {
    {
        std::lock_guard lock(mutex_);
        sender_gone_ = true;
    }
    ready_.notify_all();
}

void FrameQueue::close_receiving_end() {
    std::lock_guard lock(mutex_);
    receiver_gone_ = true;
    items_.clear();
}

FrameQueue::Received FrameQueue::receive_until(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    ready_.wait_until(lock, deadline, [this] { return !items_.empty() || sender_gone_; });
    if (!items_.empty()) {
        Received received{Status::item, std::move(items_.front())};
        items_.pop_front();
        return received;
    }
    return {sender_gone_ ? Status::closed : Status::timed_out, std::nullopt};
}

FrameQueue::Received FrameQueue::try_receive() {
    std::lock_guard lock(mutex_);
    if (!items_.empty()) {
        Received received{Status::item, std::move(items_.front())};
        items_.pop_front();
        return received;
    }
    return {sender_gone_ ? Status::closed : Status::timed_out, std::nullopt};
}

}  // namespace kiv
