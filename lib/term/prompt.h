#pragma once
// Questions of an interactive setup: the question, lists and notes go to one descriptor (standard
// error), the answers come one trimmed line at a time from another (standard input). A blank
// answer takes the default shown in square brackets.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/base/result.h"

namespace term {

struct PromptStreams {
    int input = 0;
    int errors = 2;
};

enum class Echo : std::uint8_t { shown, hidden };

inline constexpr std::string_view input_ended_text = "input ended before setup finished";

// One answer, white space trimmed at both ends. A blank line gives the default when there is one
// (an empty default counts), else the empty text; end of input gives the default, else fails with
// `input_ended_text`; a read error fails with the system's text. `hidden` reads without echo when
// the input is a terminal.
base::Result<std::string> read_input_line(const PromptStreams& streams,
                                          const std::optional<std::string>& default_answer,
                                          Echo echo = Echo::shown);

// Writes "{label} [{default}]: ", or "{label}: " without a default or with an empty one, then
// reads the answer with that default.
base::Result<std::string> prompt_line(const PromptStreams& streams, std::string_view label,
                                      const std::optional<std::string>& default_answer);

struct ChoiceItem {
    std::string name;
    std::string description;
};

// Writes the numbered list once, then asks "{label}: " until an answer picks: numbers from 1 or
// names (the first item of that name), separated by commas. A single choice takes exactly one
// item and fails at end of input; a multiple choice takes the items in the order typed, repeats
// included, and none for an empty answer or at end of input. Gives the items' positions.
base::Result<std::vector<std::size_t>> prompt_choice(const PromptStreams& streams, std::string_view label,
                                                     const std::vector<ChoiceItem>& items, bool multiple);

// The number of an answer that picks by position: an optional "+" and digits within 64 bits.
std::optional<std::uint64_t> choice_number(std::string_view answer);

}  // namespace term
