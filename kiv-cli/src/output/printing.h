#pragma once
// The printing operations every command uses; each writes the console line or JSON event its
// level allows and the run-log record, and none fails.

#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "kiv-cli/src/output/console_output.h"
#include "kiv-cli/src/output/json_records.h"
#include "kiv-core/src/config/diagnostics.h"

namespace kiv {

// Called with the mutex held; `info` false makes a debug line.
void print_verb_line(ConsoleState& state, LineStyle style, std::string_view label, std::string_view message,
                     bool info);
void print_warning(const ConsoleOutput& console, LineStyle style, std::string_view label,
                   std::string_view message);
void print_debug(const ConsoleOutput& console, LineStyle style, std::string_view label,
                 std::string_view text);
void print_error(const ConsoleOutput& console, std::string_view message);
void print_plugin_log(const ConsoleOutput& console, std::string_view plugin, std::string_view line);
void print_sql_statement(const ConsoleOutput& console, std::string_view label, std::string_view statement);
void print_run_parameters(const ConsoleOutput& console, const nlohmann::ordered_json& parameters);
void print_diagnostic(const ConsoleOutput& console, const Diagnostic& diagnostic);
void print_binding_plan(const ConsoleOutput& console, const BindingPlan& plan);
// `command` is "run", "compile" or "validate --live".
void print_finished(const ConsoleOutput& console, std::string_view command);
void capture_run_log(const ConsoleOutput& console);

}  // namespace kiv
