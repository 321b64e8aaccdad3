#include "kiv-core/src/run/event_channel.h"

namespace kiv {

void EventChannel::send(RunEvent event) {
    {
        std::lock_guard guard(lock_);
        if (receiver_gone_ || senders_ == 0) return;
        events_.push_back(std::move(event));
    }
    ready_.notify_one();
}

std::optional<RunEvent> EventChannel::receive() {
    std::unique_lock guard(lock_);
    ready_.wait(guard, [&] { return !events_.empty() || senders_ == 0; });
    if (events_.empty()) return std::nullopt;
    RunEvent event = std::move(events_.front());
    events_.pop_front();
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
