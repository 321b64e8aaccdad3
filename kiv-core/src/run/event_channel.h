#pragma once
// The run's channel: unbounded, any number of senders, one receiver. It closes when the last
// counted sender is gone; an event sent after the receiver is gone is dropped.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "kiv-core/src/run/run_event.h"

namespace kiv {

class EventChannel {
  public:
    void send(RunEvent event);
    // Blocks until an event arrives, which may wait a few milliseconds for the receiver to look;
    // none once every counted sender is gone and nothing waits.
    std::optional<RunEvent> receive();
    void add_sender();
    void drop_sender();
    void drop_receiver();

  private:
    std::mutex lock_;
    std::condition_variable ready_;
    std::deque<RunEvent> events_;
    // What the receiver took out in one go and hands out without the lock.
    std::deque<RunEvent> taken_;
    std::chrono::steady_clock::time_point last_wake_;
    std::size_t senders_ = 0;
    bool receiver_gone_ = false;
};

// A counted sending end: the channel stays open while one exists.
class EventSender {
  public:
    EventSender() = default;
    explicit EventSender(std::shared_ptr<EventChannel> channel);
    EventSender(const EventSender& other);
    EventSender(EventSender&& other) noexcept : channel_(std::move(other.channel_)) {}
    EventSender& operator=(EventSender other) noexcept;
    ~EventSender();

    void send(RunEvent event) const;
    // A sending end that doesn't keep the channel open: sends while a counted sender exists.
    std::weak_ptr<EventChannel> weak() const { return channel_; }

  private:
    std::shared_ptr<EventChannel> channel_;
};

// The receiving end; dropping it makes every later send a no-op.
class EventReceiver {
  public:
    explicit EventReceiver(std::shared_ptr<EventChannel> channel) : channel_(std::move(channel)) {}
    EventReceiver(const EventReceiver&) = delete;
    EventReceiver& operator=(const EventReceiver&) = delete;
    ~EventReceiver();

    std::optional<RunEvent> receive() { return channel_->receive(); }

  private:
    std::shared_ptr<EventChannel> channel_;
};

std::pair<EventSender, std::unique_ptr<EventReceiver>> make_event_channel();

// Sends on a channel through a non-counting end; dropped when the channel has closed.
void send_if_open(const std::weak_ptr<EventChannel>& channel, RunEvent event);

}  // namespace kiv
