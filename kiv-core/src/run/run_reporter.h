#pragma once
// The receiver of a run's events. Only the main thread calls it.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "kiv-core/src/run/run_event.h"
#include "kiv-core/src/run/run_event_sink.h"
#include "kiv-core/src/run/run_targets.h"

namespace kiv {

// `choose_set`'s answers: an error text, every Set, or one Set's name.
struct SetChoiceFailed {
    std::string error;
};
struct AllSets {};
using SetChoice = std::variant<SetChoiceFailed, AllSets, std::string>;

class RunReporter {
  public:
    virtual ~RunReporter() = default;

    virtual void report_targets(const RunTargets& targets) = 0;
    virtual void report_plan(std::size_t bindings) = 0;
    virtual void binding_started(const std::string& report, const std::optional<std::string>& set) = 0;
    virtual void open_run_log(const std::string& path) = 0;
    virtual void binding_vars(const std::optional<std::string>& schedule,
                              const std::optional<nlohmann::ordered_json>& schedule_vars,
                              const nlohmann::ordered_json& vars) = 0;
    virtual void binding_step(StepLevel level, const std::string& verb, const std::string& message,
                              std::optional<std::chrono::nanoseconds> elapsed) = 0;
    virtual void binding_warning(const std::string& message) = 0;
    virtual void binding_finished(const BindingResult& result) = 0;
    virtual void report_compiled(const BindingPlan& plan) = 0;
    virtual void show_message(const ShownMessage& message) = 0;
    virtual SetChoice choose_set(const std::string& report, const std::vector<std::string>& sets) = 0;
    virtual void set_running(const std::string& label, bool on) = 0;
    virtual TextPairCallback plugin_log_sink() = 0;
    virtual SqlLogSink sql_log_sink() = 0;
};

// Hands one event to the reporter; a batch event by event, in order.
void dispatch_event(RunReporter& reporter, RunEvent event, const TextPairCallback& plugin_log,
                    const SqlLogSink& sql_log);

}  // namespace kiv
