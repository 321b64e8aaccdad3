#pragma once
// The question which Set of a report to run: the numbered list on standard error, answers read
// from standard input until one chooses.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kiv-cli/src/output/console_output.h"
#include "kiv-core/src/run/run_reporter.h"

namespace kiv {

// What one answer chooses: every Set or one Set's name; none when it chooses nothing.
std::optional<SetChoice> set_answer_choice(std::string_view answer, const std::vector<std::string>& sets);

// Never holds the console's mutex while it waits; a progress bar stays cleared meanwhile.
SetChoice prompt_set_choice(const ConsoleOutput& console, const std::string& report,
                            const std::vector<std::string>& sets);

}  // namespace kiv
