/*
 * Routes each run event into a Binding's buffer or on to the channel. The emit functions wrap
 * their arguments in an event for `emit_event`, where `keep_in_buffer` decides under the buffer's
 * lock; what it gives back is sent at once. `flush_events` retires a buffer for good, and the log
 * callbacks make the same decision without keeping the channel open.
 */
#include "kiv-core/src/run/run_event_sink.h"

#include <utility>

namespace kiv {
namespace {

// Appends to the buffer unless it has been flushed; gives the event back when not kept.
std::optional<RunEvent> keep_in_buffer(EventBuffer* buffer, RunEvent event) {
    if (!buffer) return event;
    // The `flushed` test and the append share one lock with `flush_events`; otherwise an event
    // could be appended just after the flush took the list, and nothing would send it.
    std::lock_guard guard(buffer->lock);
    if (buffer->flushed) return event;
    buffer->events.push_back(std::move(event));
    return std::nullopt;
}

// Shares ownership of the buffer, so a callback can still read `flushed` once the Binding's sink
// is gone.
struct WeakSink {
    std::weak_ptr<EventChannel> channel;
    std::shared_ptr<EventBuffer> buffer;

    void emit(RunEvent event) const {
        if (auto left = keep_in_buffer(buffer.get(), std::move(event)))
            send_if_open(channel, std::move(*left));
    }
};

TextPairCallback weak_handler(const RunEventSink& sink, bool plugin_log) {
    WeakSink weak{sink.sender.weak(), sink.buffer};
    return std::make_shared<const std::function<void(std::string_view, std::string_view)>>(
        [weak, plugin_log](std::string_view first, std::string_view second) {
            // The views are copied into owned strings because the event may wait in the buffer or
            // the channel after the callback returns.
            if (plugin_log)
                weak.emit(RunEvent{run_events::PluginLog{std::string(first), std::string(second)}});
            else
                weak.emit(RunEvent{run_events::SqlLog{std::string(first), std::string(second)}});
        });
}

}  // namespace

void emit_event(const RunEventSink& sink, RunEvent event) {
    if (auto left = keep_in_buffer(sink.buffer.get(), std::move(event))) sink.sender.send(std::move(*left));
}

void emit_step(const RunEventSink& sink, StepLevel level, std::string verb, std::string message,
               std::optional<std::chrono::nanoseconds> elapsed) {
    emit_event(sink, RunEvent{run_events::Step{level, std::move(verb), std::move(message), elapsed}});
}

void emit_warning(const RunEventSink& sink, std::string message) {
    emit_event(sink, RunEvent{run_events::Warning{std::move(message)}});
}

void emit_message(const RunEventSink& sink, const ShownMessage& message) {
    emit_event(sink, RunEvent{run_events::ShowMessage{message}});
}

void emit_compiled(const RunEventSink& sink, const BindingPlan& plan) {
    emit_event(sink, RunEvent{run_events::Compiled{plan}});
}

void emit_binding_vars(const RunEventSink& sink, const std::optional<std::string>& schedule,
                       const std::optional<nlohmann::ordered_json>& schedule_vars,
                       const nlohmann::ordered_json& vars) {
    emit_event(sink, RunEvent{run_events::BindingVars{vars, schedule, schedule_vars}});
}

void emit_plugin_log(const RunEventSink& sink, std::string plugin, std::string line) {
    emit_event(sink, RunEvent{run_events::PluginLog{std::move(plugin), std::move(line)}});
}

void emit_sql_log(const RunEventSink& sink, std::string location, text::SharedText sql) {
    emit_event(sink, RunEvent{run_events::SqlLog{std::move(location), std::move(sql)}});
}

RunEventSink binding_event_sink(const RunEventSink& sink) {
    return RunEventSink{sink.sender, std::make_shared<EventBuffer>()};
}

void flush_events(const RunEventSink& sink) {
    if (!sink.buffer) return;
    std::vector<RunEvent> events;
    {
        // Taking the list and setting the flag are one step for emitting threads. The send waits
        // until the lock is released, and a second flush finds the list empty and sends nothing.
        std::lock_guard guard(sink.buffer->lock);
        events.swap(sink.buffer->events);
        sink.buffer->flushed = true;
    }
    if (events.empty()) return;
    sink.sender.send(RunEvent{run_events::Batch{std::move(events)}});
}

TextPairCallback plugin_log_handler(const RunEventSink& sink) { return weak_handler(sink, true); }

SqlLogSink sql_log_handler(const RunEventSink& sink) { return weak_handler(sink, false); }

}  // namespace kiv
