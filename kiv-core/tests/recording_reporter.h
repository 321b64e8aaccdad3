/*
 * Turns the reporter's callbacks into strings in `calls`, in order of arrival, so a test can
 * compare a run with a plain list. The overrides and the two log sinks go through record(), which
 * also notes whether a call came from a thread other than the one that constructed the reporter.
 * Where the run asks for a decision, choose_set() answers with the `choice` the test put in
 * beforehand.
 */
#pragma once
// A reporter that records every call as one line of text, for tests of what reaches it.

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "kiv-core/src/run/run_reporter.h"

namespace kiv::testing {

class RecordingReporter : public RunReporter {
  public:
    std::vector<std::string> calls;
    SetChoice choice = AllSets{};
    // Taken at construction, so the reporter has to be created on the thread that counts as the
    // main one.
    std::thread::id main_thread = std::this_thread::get_id();
    bool called_off_main_thread = false;

    void report_targets(const RunTargets& targets) override { record("targets " + targets.name); }
    void report_plan(std::size_t bindings) override { record(fmt::format("plan {}", bindings)); }
    void binding_started(const std::string& report, const std::optional<std::string>& set) override {
        // Without a set the line ends after the report name: `started sales` against `started
        // sales eu`.
        record(fmt::format("started {}{}", report, set ? " " + *set : ""));
    }
    void open_run_log(const std::string& path) override { record("log " + path); }
    void binding_vars(const std::optional<std::string>& schedule,
                      const std::optional<nlohmann::ordered_json>&,
                      const nlohmann::ordered_json& vars) override {
        // A missing schedule is written as `-`, which keeps the variables in the same place; the
        // unnamed middle argument is not recorded.
        record(fmt::format("vars {} {}", schedule.value_or("-"), vars.dump()));
    }
    void binding_step(StepLevel level, const std::string& verb, const std::string& message,
                      std::optional<std::chrono::nanoseconds>) override {
        // The duration is left out because it would differ from run to run.
        record(fmt::format("step {} {} {}", level == StepLevel::info ? "info" : "debug", verb, message));
    }
    void binding_warning(const std::string& message) override { record("warning " + message); }
    void binding_finished(const BindingResult& result) override {
        record(fmt::format("finished {}{} {}", result.report, result.set ? " " + *result.set : "",
                           run_status_text(result.status)));
    }
    void report_compiled(const BindingPlan& plan) override { record("compiled " + plan.report); }
    void show_message(const ShownMessage& message) override { record("message " + message.title); }
    SetChoice choose_set(const std::string& report, const std::vector<std::string>& sets) override {
        record(fmt::format("choose {} {}", report, fmt::join(sets, ",")));
        return choice;
    }
    void set_running(const std::string& label, bool on) override {
        record(fmt::format("running {} {}", label, on ? "on" : "off"));
    }
    TextPairCallback plugin_log_sink() override {
        // The callback holds a plain pointer to this reporter, so the reporter must outlive every
        // copy of the sink; the same goes for sql_log_sink().
        return std::make_shared<const std::function<void(std::string_view, std::string_view)>>(
            [this](std::string_view plugin, std::string_view line) {
                record(fmt::format("plugin {} {}", plugin, line));
            });
    }
    SqlLogSink sql_log_sink() override {
        return std::make_shared<const std::function<void(std::string_view, std::string_view)>>(
            [this](std::string_view location, std::string_view sql) {
                record(fmt::format("sql {} {}", location, sql));
            });
    }

  private:
    void record(std::string call) {
        // Once set, the flag stays set, so a test can check it after the run.
        if (std::this_thread::get_id() != main_thread) called_off_main_thread = true;
        calls.push_back(std::move(call));
    }
};

}  // namespace kiv::testing
