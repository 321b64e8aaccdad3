/*
 * Formats console lines, JSON events and log records, and masks each of them before it leaves.
 * Console text and events go through write_console_line, which works around an active progress bar
 * and ends in the stdout sink. Log records take another path: to the open run log if there is one,
 * otherwise into lists held in ConsoleState. That state is shared by the functions here, and its
 * sinks supply both the output and the clock.
 */
#include "kiv-cli/src/output/console_output.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "kiv-cli/src/output/masking.h"
#include "lib/term/color.h"
#include "lib/term/progress_bar.h"
#include "lib/term/status_line.h"
#include "lib/term/style.h"
#include "lib/term/write.h"

namespace kiv {
namespace {

ConsoleSinks process_sinks() {
    return ConsoleSinks{
        [](std::string_view line) { print_stdout_line(line); },
        [] {
            // The tick of system_clock differs between standard libraries, so the cast fixes it at
            // nanoseconds for the sink's type.
            return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
        },
    };
}

// Converting a double outside the target's range is undefined behaviour, so both ends are handled
// first. The negated test also sends NaN to 0. The large literal rounds to 2^64 as a double, so
// anything that reaches the cast fits.
std::uint64_t saturating_u64(double x) {
    if (!(x > 0)) return 0;
    if (x >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(x);
}

}  // namespace

std::string line_style_sequences(LineStyle style) {
    int colour = term::green;
    switch (style) {
        case LineStyle::green:
            colour = term::green;
            break;
        case LineStyle::red:
            colour = term::red;
            break;
        case LineStyle::yellow:
            colour = term::yellow;
            break;
        case LineStyle::cyan:
            colour = term::cyan;
            break;
        case LineStyle::blue:
            colour = term::blue;
            break;
    }
    return term::sgr(term::bold) + term::sgr(colour);
}

ConsoleOutput::ConsoleOutput(ConsoleLevel level, bool json, ColorChoice color)
    : ConsoleOutput(level, json, term::decide_color_for_process(color, json), process_sinks()) {}

ConsoleOutput::ConsoleOutput(ConsoleLevel level, bool json, bool color, ConsoleSinks sinks)
    : state_(std::make_shared<ConsoleState>()) {
    state_->level = level;
    state_->json = json;
    // JSON output must stay free of escape sequences, so json wins even if the caller asks for
    // colour.
    state_->color = color && !json;
    state_->sinks = std::move(sinks);
}

void write_console_line(ConsoleState& state, std::string_view line) {
    if (state.progress) {
        // The line is written inside the bar's suspend call, so that bar and text do not end up
        // mixed on the terminal.
        state.progress->suspend([&] { state.sinks.stdout_line(line); });
        return;
    }
    state.sinks.stdout_line(line);
}

void print_status_line(ConsoleState& state, LineStyle style, std::string_view label,
                       std::string_view message) {
    const std::string line = term::status_line(line_style_sequences(style), label, message, state.color);
    // Masking comes last, on the assembled line, so it covers the label as well as the message.
    write_console_line(state, mask_console_text(line));
}

void emit_json_event(ConsoleState& state, nlohmann::ordered_json event) {
    // The timestamp is set here, replacing any `ts` the caller put in, and masking follows once
    // the event is complete.
    event["ts"] = dates::timestamp_ms(state.sinks.utc_now());
    mask_console_value(event);
    // An indent of -1 keeps the event on one line. The replace handler substitutes invalid UTF-8,
    // where the default handler would throw.
    write_console_line(state, event.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

namespace {

// The time, the level and the Binding that start every record.
std::string record_head(const ConsoleState& state, std::string_view level_word) {
    // The level is padded to five characters so that columns line up: `WARN` with the label
    // `daily` gives `WARN  [daily]` after the time.
    std::string head = fmt::format("{} {:<5}", dates::timestamp_ms(state.sinks.utc_now()), level_word);
    if (!state.binding_label.empty()) head.append(" [").append(state.binding_label).append("]");
    return head;
}

std::string indented(std::string_view first_line, std::string_view lines) {
    std::string message(first_line);
    // Each line gains five bytes, a newline and four spaces, and there is at most one line more
    // than there are newlines.
    message.reserve(message.size() + lines.size() + 5 * (std::ranges::count(lines, '\n') + 1));
    term::for_each_line(lines, [&](std::string_view line) { message.append("\n    ").append(line); });
    return message;
}

}  // namespace

void write_indented_log_record(ConsoleState& state, std::string_view level_word, std::string_view first_line,
                               std::string_view lines) {
    if (!state.capture) return;
    // Without an open log the record has to be kept in memory, so it is built as one string and
    // handed on. With a log, the lines are streamed and the joined copy is avoided.
    if (!state.run_log) return write_log_record(state, level_word, indented(first_line, lines));
    std::string head = record_head(state, level_word).append(" ").append(first_line);
    mask_console_text_in_place(head);
    std::ofstream& log = *state.run_log;
    log.write(head.data(), static_cast<std::streamsize>(head.size()));
    const MaskedText masked = mask_console_view(lines);
    term::for_each_line(masked.view(), [&](std::string_view line) {
        log.write("\n    ", 5);
        log.write(line.data(), static_cast<std::streamsize>(line.size()));
    });
    log.write("\n", 1);
    // Flushing after each record means that what was logged is already out of the process's buffer
    // if it ends abruptly.
    log.flush();
}

void write_log_record(ConsoleState& state, std::string_view level_word, std::string_view message) {
    if (!state.capture) return;
    std::string record = record_head(state, level_word);
    record.reserve(record.size() + message.size() + 2);
    record.append(" ").append(message).append("\n");
    mask_console_text_in_place(record);
    if (state.run_log) {
        state.run_log->write(record.data(), static_cast<std::streamsize>(record.size()));
        state.run_log->flush();
        return;
    }
    // Records from before the first Binding go to the preamble. After that they are kept only
    // while capture_binding is set, and otherwise dropped. What is stored is already masked and
    // ends in a newline.
    if (!state.binding_seen)
        state.preamble_lines.push_back(std::move(record));
    else if (state.capture_binding)
        state.binding_lines.push_back(std::move(record));
}

void print_stdout_line(std::string_view line) { term::write_line(1, line); }

nlohmann::ordered_json json_event(std::string_view name) {
    nlohmann::ordered_json e;
    e["event"] = name;
    return e;
}

std::string to_masked_json(nlohmann::ordered_json value, bool pretty) {
    mask_console_value(value);
    return value.dump(pretty ? 2 : -1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// Below a minute two decimals are shown; from 60 on, whole seconds are cut off, not rounded. For
// 125.7 the minutes are 2 and the remainder 5.7 becomes 5, giving `2m 05s`.
std::string elapsed_text(double x) {
    if (x < 60) return fmt::format("{:.2f}s", x);
    const std::uint64_t minutes = saturating_u64(x / 60);
    const std::uint64_t seconds = saturating_u64(std::fmod(x, 60.0));
    return fmt::format("{}m {:02}s", minutes, seconds);
}

std::string format_elapsed(std::chrono::nanoseconds duration) {
    const double x = static_cast<double>(duration.count()) / 1e9;
    // Padding to six characters aligns the usual lengths: 5.25 seconds gives `[ 5.25s]`, while
    // longer text such as `12m 05s` widens the bracket.
    return fmt::format("[{:>6}]", elapsed_text(x));
}

}  // namespace kiv
