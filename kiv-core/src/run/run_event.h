#pragma once
// The events that run threads send to the main thread, which hands them to the reporter.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "kiv-core/src/run/binding_plan.h"
#include "kiv-core/src/run/binding_result.h"
#include "kiv-core/src/run/shown_message.h"
#include "lib/text/shared_text.h"

namespace kiv {

// `debug` steps show at the debug level only, `info` steps at the info level too.
enum class StepLevel : std::uint8_t { debug, info };

struct RunEvent;

namespace run_events {

struct BindingStarted {
    std::string report;
    std::optional<std::string> set;
};
struct RunLog {
    std::string path;  // <run folder>/kiv.log
};
struct BindingVars {
    nlohmann::ordered_json vars = nlohmann::ordered_json::object();
    std::optional<std::string> schedule;
    std::optional<nlohmann::ordered_json> schedule_vars;
};
struct Step {
    StepLevel level = StepLevel::debug;
    std::string verb;
    std::string message;
    std::optional<std::chrono::nanoseconds> elapsed;
};
struct Warning {
    std::string message;
};
struct BindingFinished {
    BindingResult result;
};
struct Compiled {
    BindingPlan plan;
};
struct ShowMessage {
    ShownMessage message;
};
struct PluginLog {
    std::string plugin;
    std::string line;
};
struct SqlLog {
    std::string location;
    text::SharedText sql;  // shared with the statement when nothing in it is masked
};
struct SetRunning {
    std::string label;
    bool on = false;
};
// One Binding's events of a threaded run, in the order they were sent.
struct Batch {
    std::vector<RunEvent> events;
};

}  // namespace run_events

struct RunEvent {
    std::variant<run_events::BindingStarted, run_events::RunLog, run_events::BindingVars, run_events::Step,
                 run_events::Warning, run_events::BindingFinished, run_events::Compiled,
                 run_events::ShowMessage, run_events::PluginLog, run_events::SqlLog, run_events::SetRunning,
                 run_events::Batch>
        value;
};

}  // namespace kiv
