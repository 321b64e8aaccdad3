#pragma once
// The process's one console: status lines, JSON lines and run-log records, under one mutex.

#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "kiv-cli/src/args/enums.h"
#include "kiv-core/src/dates/utc_time.h"

namespace term {
class ProgressBar;
}

namespace kiv {

enum class LineStyle { green, red, yellow, cyan, blue };

// The escape sequences that start a label of the style (bold, then the colour).
std::string line_style_sequences(LineStyle style);

// Where the console's lines go; the defaults write to standard output and read the system clock.
// The progress bar and the prompts use the terminal descriptors.
struct ConsoleSinks {
    std::function<void(std::string_view line)> stdout_line;
    std::function<dates::UtcInstant()> utc_now;
    int stdin_fd = 0;
    int stderr_fd = 2;
};

struct ConsoleState {
    std::mutex mutex;
    std::optional<std::ofstream> run_log;
    std::vector<std::string> preamble_lines;
    std::vector<std::string> binding_lines;
    std::string binding_label;
    std::vector<std::string> running;
    std::chrono::steady_clock::time_point started_at = std::chrono::steady_clock::now();
    std::shared_ptr<term::ProgressBar> progress;
    std::uint64_t succeeded = 0;
    std::uint64_t failed = 0;
    bool json = false;
    bool color = false;
    bool capture = false;
    bool capture_binding = false;
    bool binding_seen = false;
    ConsoleLevel level = ConsoleLevel::info;
    ConsoleSinks sinks;
};

// A shared handle: copies refer to one state.
class ConsoleOutput {
  public:
    ConsoleOutput(ConsoleLevel level, bool json, ColorChoice color);
    // With the colour already decided and the outputs given (tests).
    ConsoleOutput(ConsoleLevel level, bool json, bool color, ConsoleSinks sinks);

    ConsoleState& state() const { return *state_; }
    std::unique_lock<std::mutex> lock() const { return std::unique_lock(state_->mutex); }

  private:
    std::shared_ptr<ConsoleState> state_;
};

// The primitives below are called with the mutex held.
void print_status_line(ConsoleState& state, LineStyle style, std::string_view label,
                       std::string_view message);
void emit_json_event(ConsoleState& state, nlohmann::ordered_json event);
void write_log_record(ConsoleState& state, std::string_view level_word, std::string_view message);
// The record of `first_line` followed by each line of `lines` on a line of its own, indented by
// four spaces. Written to the run's log a line at a time: a SQL statement of hundreds of
// megabytes is not copied into a record first.
void write_indented_log_record(ConsoleState& state, std::string_view level_word, std::string_view first_line,
                               std::string_view lines);
// Writes a line (masked already) to standard output, around the progress bar if there is one.
void write_console_line(ConsoleState& state, std::string_view line);

// One line and its break to standard output, in one piece; a failed write is ignored.
void print_stdout_line(std::string_view line);

// An event object whose first member is `event`: the name.
nlohmann::ordered_json json_event(std::string_view name);

// The value masked, compact or indented by two blanks; no final line break.
std::string to_masked_json(nlohmann::ordered_json value, bool pretty);

// "[ 3.14s]", "[2m 05s]"
std::string format_elapsed(std::chrono::nanoseconds duration);
// The text inside the brackets of `format_elapsed`.
std::string elapsed_text(double seconds);

}  // namespace kiv
