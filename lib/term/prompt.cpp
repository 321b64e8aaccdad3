/*
 * Asks questions on one descriptor and turns the lines typed on another into answers.
 * `prompt_line` and `prompt_choice` write the label, then both read through `read_input_line`,
 * which trims the answer and applies the default. `prompt_choice` passes the answer to
 * `picked_items` and asks again until the pick is acceptable; a failed read ends the loop.
 */
#include "lib/term/prompt.h"

#include <fmt/format.h>

#include "lib/term/read_line.h"
#include "lib/term/write.h"
#include "lib/text/digits.h"
#include "lib/text/white_space.h"

namespace term {

namespace {

constexpr std::string_view choose_again_text = "Please choose from the list.\n";

// The positions an answer picks, in the order typed; none when any piece picks nothing.
std::optional<std::vector<std::size_t>> picked_items(std::string_view answer,
                                                     const std::vector<ChoiceItem>& items) {
    std::vector<std::size_t> picked;
    bool valid = true;
    while (!answer.empty()) {
        const std::size_t comma = answer.find(',');
        const std::string_view piece = text::trim_white_space(answer.substr(0, comma));
        answer = comma == std::string_view::npos ? std::string_view() : answer.substr(comma + 1);
        // Stray commas are ignored: ",1,," picks just the first item.
        if (piece.empty()) continue;
        // A number outside the list falls through to the names, so an item named "12" in a list of
        // three can still be picked by typing it.
        if (auto number = choice_number(piece); number && *number >= 1 && *number <= items.size()) {
            picked.push_back(static_cast<std::size_t>(*number - 1));
            continue;
        }
        std::size_t at = 0;
        while (at < items.size() && items[at].name != piece) ++at;
        if (at < items.size())
            picked.push_back(at);
        else
            valid = false;
    }
    // One bad piece discards the good ones too, so "1,x" picks nothing and the question is asked
    // again.
    if (!valid) return std::nullopt;
    return picked;
}

}  // namespace

// Everything is written straight to the descriptor, so there is nothing buffered to flush
// before waiting for the answer.
base::Result<std::string> read_input_line(const PromptStreams& streams,
                                          const std::optional<std::string>& default_answer, Echo echo) {
    auto line = echo == Echo::hidden ? read_line_unechoed(streams.input) : read_line(streams.input);
    if (!line) return std::unexpected(line.error());
    // The outer result tells a read error, the inner optional the end of input; a blank line is
    // neither and is handled after trimming.
    if (!*line) {
        if (default_answer) return *default_answer;
        return base::fail(std::string(input_ended_text));
    }
    const std::string_view answer = text::trim_white_space(**line);
    if (!answer.empty()) return std::string(answer);
    return default_answer.value_or(std::string());
}

base::Result<std::string> prompt_line(const PromptStreams& streams, std::string_view label,
                                      const std::optional<std::string>& default_answer) {
    // An empty default isn't shown but is still passed on, because at end of input it gives an
    // empty answer where no default fails.
    if (default_answer && !default_answer->empty())
        write_text(streams.errors, fmt::format("{} [{}]: ", label, *default_answer));
    else
        write_text(streams.errors, fmt::format("{}: ", label));
    return read_input_line(streams, default_answer);
}

base::Result<std::vector<std::size_t>> prompt_choice(const PromptStreams& streams, std::string_view label,
                                                     const std::vector<ChoiceItem>& items, bool multiple) {
    std::string list;
    for (std::size_t i = 0; i < items.size(); ++i)
        list += fmt::format("  {}) {:<18} {}\n", i + 1, items[i].name, items[i].description);
    write_text(streams.errors, list);
    // The empty default makes end of input look like an empty answer, which picks nothing. A
    // single choice has no default, so end of input becomes an error and the loop can't spin on
    // it.
    const std::optional<std::string> default_answer =
        multiple ? std::optional<std::string>(std::string()) : std::nullopt;
    for (;;) {
        write_text(streams.errors, fmt::format("{}: ", label));
        auto answer = read_input_line(streams, default_answer);
        if (!answer) return std::unexpected(answer.error());
        if (multiple && answer->empty()) return std::vector<std::size_t>();
        auto picked = picked_items(*answer, items);
        // A lone "," picks no item and is refused even for a multiple choice; "1,1" counts as two
        // picks and is refused for a single one.
        if (picked && !picked->empty() && (multiple || picked->size() == 1)) return *picked;
        write_text(streams.errors, choose_again_text);
    }
}

std::optional<std::uint64_t> choice_number(std::string_view answer) {
    if (answer.starts_with('+')) answer.remove_prefix(1);
    return text::decimal_digits(answer);
}

}  // namespace term
