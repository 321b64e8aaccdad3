/*
 * Passes read outcomes between two threads under one mutex, keeping a running count of the Arrow
 * bytes queued. The producer waits on room_ and the consumer on ready_; each end sets its own flag
 * when it leaves, which wakes the other side.
 */
#include "kiv-protocol/src/wire/frame_queue.h"

namespace kiv {

namespace {

std::size_t arrow_size(const ReadOutcome& outcome) {
    // Errors and JSON frames count as nothing towards the limit.
    if (!outcome) return 0;
    const auto* arrow = std::get_if<ArrowBytes>(&*outcome);
    return arrow ? arrow->bytes.size() : 0;
}

}  // namespace

bool FrameQueue::push(ReadOutcome outcome) {
    {
        std::lock_guard lock(mutex_);
        if (receiver_gone_) return false;
        arrow_bytes_ += arrow_size(outcome);
        items_.push_back(std::move(outcome));
    }
    ready_.notify_one();
    return true;
}

bool FrameQueue::wait_for_room(std::size_t limit) {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [&] { return receiver_gone_ || arrow_bytes_ < limit; });
    return !receiver_gone_;
}

void FrameQueue::close_sending_end() {
    {
        std::lock_guard lock(mutex_);
        sender_gone_ = true;
    }
    ready_.notify_all();
}

void FrameQueue::close_receiving_end() {
    {
        std::lock_guard lock(mutex_);
        receiver_gone_ = true;
        // Nobody will take the queued items, so their memory is released now.
        items_.clear();
        arrow_bytes_ = 0;
    }
    room_.notify_all();
}

// Under the lock.
FrameQueue::Received FrameQueue::take_front() {
    // An open but empty queue gives timed_out, also from try_receive, which never waited.
    if (items_.empty()) return {sender_gone_ ? Status::closed : Status::timed_out, std::nullopt};
    Received received{Status::item, std::move(items_.front())};
    items_.pop_front();
    // Subtracts the same size that push added, keeping arrow_bytes_ exact.
    arrow_bytes_ -= arrow_size(*received.outcome);
    room_.notify_one();
    return received;
}

FrameQueue::Received FrameQueue::receive_until(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    ready_.wait_until(lock, deadline, [this] { return !items_.empty() || sender_gone_; });
    return take_front();
}

FrameQueue::Received FrameQueue::try_receive() {
    std::lock_guard lock(mutex_);
    return take_front();
}

}  // namespace kiv
