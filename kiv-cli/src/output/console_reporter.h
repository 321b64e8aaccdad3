#pragma once
// The console's side of a run: every reporter operation becomes status lines or JSON events,
// run-log records and changes of the progress bar. All state lives in the console.

#include "kiv-cli/src/output/console_output.h"
#include "kiv-core/src/run/run_reporter.h"

namespace kiv {

class ConsoleReporter final : public RunReporter {
  public:
    explicit ConsoleReporter(ConsoleOutput console) : console_(std::move(console)) {}

    void report_targets(const RunTargets& targets) override;
    void report_plan(std::size_t bindings) override;
    void binding_started(const std::string& report, const std::optional<std::string>& set) override;
    void open_run_log(const std::string& path) override;
    void binding_vars(const std::optional<std::string>& schedule,
                      const std::optional<nlohmann::ordered_json>& schedule_vars,
                      const nlohmann::ordered_json& vars) override;
    void binding_step(StepLevel level, const std::string& verb, const std::string& message,
                      std::optional<std::chrono::nanoseconds> elapsed) override;
    void binding_warning(const std::string& message) override;
    void binding_finished(const BindingResult& result) override;
    void report_compiled(const BindingPlan& plan) override;
    void show_message(const ShownMessage& message) override;
    SetChoice choose_set(const std::string& report, const std::vector<std::string>& sets) override;
    void set_running(const std::string& label, bool on) override;
    TextPairCallback plugin_log_sink() override;
    SqlLogSink sql_log_sink() override;

  private:
    ConsoleOutput console_;
};

}  // namespace kiv
