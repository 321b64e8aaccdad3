#pragma once
// A queue of bounded room between one sending thread and one receiving thread: the sender waits
// while it is full, so what is in flight stays bounded; either side may leave, which the other
// sees at once.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace http {

template <typename T>
class BoundedChannel {
  public:
    explicit BoundedChannel(std::size_t capacity) : capacity_(capacity) {}

    // Waits while the channel is full; false, dropping the item, once the receiver has left.
    bool send(T item) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return receiver_gone_ || items_.size() < capacity_; });
        if (receiver_gone_) return false;
        items_.push_back(std::move(item));
        changed_.notify_all();
        return true;
    }

    // The items sent before stay to be received.
    void close_sending_end() {
        std::lock_guard lock(mutex_);
        sender_gone_ = true;
        changed_.notify_all();
    }

    void close_receiving_end() {
        std::lock_guard lock(mutex_);
        receiver_gone_ = true;
        items_.clear();
        changed_.notify_all();
    }

    enum class Status { item, timed_out, closed };

    struct Received {
        Status status = Status::closed;
        std::optional<T> item;
    };

    // The next item, waiting at most `timeout` for it (without one, as long as the sender stays);
    // `closed` once the sender has left and every item it sent has been received.
    Received receive(std::optional<std::chrono::steady_clock::duration> timeout = std::nullopt) {
        std::unique_lock lock(mutex_);
        const auto ready = [&] { return !items_.empty() || sender_gone_; };
        if (!timeout) {
            changed_.wait(lock, ready);
        } else if (!changed_.wait_for(lock, *timeout, ready)) {
            return {Status::timed_out, std::nullopt};
        }
        if (items_.empty()) return {Status::closed, std::nullopt};
        Received received{Status::item, std::move(items_.front())};
        items_.pop_front();
        changed_.notify_all();
        return received;
    }

  private:
    const std::size_t capacity_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<T> items_;
    bool sender_gone_ = false;
    bool receiver_gone_ = false;
};

}  // namespace http
