/*
 * Gives console tests a ConsoleOutput whose sinks append every line to a vector and return one
 * fixed instant, so whole lines can be compared, timestamps included. The masker is set through a
 * free function and not on the object, so a console made without `store` replaces the current one,
 * and its destructor clears it.
 */
#pragma once
// A console whose lines are collected, at a fixed time, with "hunter2" masked as a secret (or,
// with `store`, with the process's secret store masking).

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "kiv-cli/src/output/console_output.h"
#include "kiv-cli/src/output/masking.h"

namespace kiv::testing {

struct CapturedConsole {
    std::vector<std::string> lines;
    // The line sink captures `this`, so `lines` is declared first to outlive the console, and the
    // object has to stay where it was built.
    ConsoleOutput console;

    CapturedConsole(ConsoleLevel level, bool json, bool color = false, bool store = false)
        : console(level, json, color,
                  ConsoleSinks{[this](std::string_view line) { lines.emplace_back(line); },
                               [] {
                                   using namespace std::chrono_literals;
                                   return dates::UtcInstant(
                                       std::chrono::sys_days(std::chrono::year(2026) / 3 / 1) + 6h + 123ms);
                               }}) {
        if (store) return;
        set_text_masker([](std::string_view text) {
            std::string out(text);
            // Each search starts again from the front; it ends because the asterisks put in can't
            // form the word again.
            for (std::size_t at; (at = out.find("hunter2")) != std::string::npos;)
                out.replace(at, 7, "*****");
            return out;
        });
    }
    ~CapturedConsole() { set_text_masker({}); }
};

inline std::string lines_text(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += (text.empty() ? "" : "\n") + line;
    return text;
}

}  // namespace kiv::testing
