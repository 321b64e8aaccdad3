#pragma once
// The sending handle of run code. Without a buffer an event goes straight to the channel; with
// one (a Binding of a threaded run) it waits there until `flush_events` sends the Binding's
// events as one batch, so parallel Bindings never interleave.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "kiv-core/src/run/event_channel.h"
#include "kiv-core/src/run/run_event.h"

namespace kiv {

// A shared (name, text) callback: the plugin host's log sink, and the SQL log (location, SQL).
using TextPairCallback = std::shared_ptr<const std::function<void(std::string_view, std::string_view)>>;
using SqlLogSink = TextPairCallback;

struct EventBuffer {
    std::mutex lock;
    std::vector<RunEvent> events;
    // Set by the flush; later events (a plugin's late log line) go straight to the channel.
    bool flushed = false;
};

struct RunEventSink {
    EventSender sender;
    std::shared_ptr<EventBuffer> buffer;
};

void emit_event(const RunEventSink& sink, RunEvent event);
void emit_step(const RunEventSink& sink, StepLevel level, std::string verb, std::string message,
               std::optional<std::chrono::nanoseconds> elapsed = std::nullopt);
void emit_warning(const RunEventSink& sink, std::string message);
void emit_message(const RunEventSink& sink, const ShownMessage& message);
void emit_compiled(const RunEventSink& sink, const BindingPlan& plan);
void emit_binding_vars(const RunEventSink& sink, const std::optional<std::string>& schedule,
                       const std::optional<nlohmann::ordered_json>& schedule_vars,
                       const nlohmann::ordered_json& vars);
void emit_plugin_log(const RunEventSink& sink, std::string plugin, std::string line);
void emit_sql_log(const RunEventSink& sink, std::string location, text::SharedText sql);

// A new sink on the same channel with a new, empty buffer.
RunEventSink binding_event_sink(const RunEventSink& sink);
// Sends what the buffer holds as one `Batch`; nothing when it holds nothing.
void flush_events(const RunEventSink& sink);

// Callbacks for plugin log lines and executed statements that hold the channel weakly: a
// plugin's I/O thread that outlives its Binding can't keep the run's event loop waiting.
TextPairCallback plugin_log_handler(const RunEventSink& sink);
SqlLogSink sql_log_handler(const RunEventSink& sink);

}  // namespace kiv
