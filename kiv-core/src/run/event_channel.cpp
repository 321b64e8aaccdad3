#include "kiv-core/src/run/event_channel.h"

namespace kiv {

namespace {

// The receiver is woken at most once in this time, and looks at the queue at least this often
// on its own, so an event waits for it a few milliseconds at most. Waking it for every event
// made a compile of thousands of Bindings switch between the two threads a dozen times a
// Binding, which cost more than the Bindings' own work.
constexpr auto wake_interval = std::chrono::milliseconds(1);
constexpr auto look_interval = std::chrono::milliseconds(4);

}  // namespace

void EventChannel::send(RunEvent event) {
    bool wake = false;
    {
        std::lock_guard guard(lock_);
        if (receiver_gone_ || senders_ == 0) return;
        const auto now = std::chrono::steady_clock::now();
        wake = events_.empty() && now - last_wake_ >= wake_interval;
        if (wake) last_wake_ = now;
        events_.push_back(std::move(event));
    }
    if (wake) ready_.notify_one();
}

std::optional<RunEvent> EventChannel::receive() {
    if (taken_.empty()) {
        std::unique_lock guard(lock_);
        while (events_.empty() && senders_ != 0) ready_.wait_for(guard, look_interval);
        if (events_.empty()) return std::nullopt;
        taken_.swap(events_);
    }
    RunEvent event = std::move(taken_.front());
    taken_.pop_front();
    return event;
}

void EventChannel::add_sender() {
    std::lock_guard guard(lock_);
    ++senders_;
}

void EventChannel::drop_sender() {
    bool closed = false;
    {
        std::lock_guard guard(lock_);
        closed = --senders_ == 0;
    }
    if (closed) ready_.notify_all();
}

void EventChannel::drop_receiver() {
    std::lock_guard guard(lock_);
    receiver_gone_ = true;
    events_.clear();
    taken_.clear();
}

EventSender::EventSender(std::shared_ptr<EventChannel> channel) : channel_(std::move(channel)) {
    if (channel_) channel_->add_sender();
}

EventSender::EventSender(const EventSender& other) : channel_(other.channel_) {
    if (channel_) channel_->add_sender();
}

EventSender& EventSender::operator=(EventSender other) noexcept {
    std::swap(channel_, other.channel_);
    return *this;
}

EventSender::~EventSender() {
    if (channel_) channel_->drop_sender();
}

void EventSender::send(RunEvent event) const {
    if (channel_) channel_->send(std::move(event));
}

EventReceiver::~EventReceiver() { channel_->drop_receiver(); }

std::pair<EventSender, std::unique_ptr<EventReceiver>> make_event_channel() {
    auto channel = std::make_shared<EventChannel>();
    return {EventSender(channel), std::make_unique<EventReceiver>(channel)};
}

void send_if_open(const std::weak_ptr<EventChannel>& channel, RunEvent event) {
    if (auto open = channel.lock()) open->send(std::move(event));
}

}  // namespace kiv
