/*
 * Lists the Sets once on the error stream, then asks, reads and interprets until an answer
 * chooses, the read fails or no line comes. The descriptors and the progress bar are copied out
 * under the console's lock, and the waiting uses only those copies.
 */
#include "kiv-cli/src/output/set_prompt.h"

#include <fmt/format.h>

#include "lib/term/progress_bar.h"
#include "lib/term/prompt.h"
#include "lib/term/read_line.h"
#include "lib/term/write.h"
#include "lib/text/white_space.h"

namespace kiv {
namespace {

constexpr std::string_view question = "Which one? ";

SetChoice ask(int in, int err, const std::string& report, const std::vector<std::string>& sets) {
    std::string list = fmt::format("Report `{}` has several Sets:\n", report);
    for (std::size_t i = 0; i < sets.size(); ++i) list += fmt::format("  {}) {}\n", i + 1, sets[i]);
    list += "  a) all\n";
    term::write_all(err, list);
    for (;;) {
        term::write_all(err, question);
        auto line = term::read_line(in);
        if (!line) return SetChoiceFailed{line.error().message};
        // A read that succeeds without a line ends the question; asking again here could loop
        // forever on a closed input.
        if (!*line) return SetChoiceFailed{"no Set chosen"};
        if (auto choice = set_answer_choice(**line, sets)) return *choice;
    }
}

}  // namespace

std::optional<SetChoice> set_answer_choice(std::string_view answer, const std::vector<std::string>& sets) {
    answer = text::trim_white_space(answer);
    // These words are tested before the names, so a Set called "a" is reachable only by its
    // number.
    if (answer == "all" || answer == "a") return AllSets{};
    // The range check keeps the subtraction from wrapping on 0. With three Sets "2" gives sets[1],
    // while "7" falls through and can still match a Set named "7".
    if (auto number = term::choice_number(answer); number && *number >= 1 && *number <= sets.size())
        return sets[*number - 1];
    for (const auto& set : sets)
        if (set == answer) return set;
    return std::nullopt;
}

SetChoice prompt_set_choice(const ConsoleOutput& console, const std::string& report,
                            const std::vector<std::string>& sets) {
    std::shared_ptr<term::ProgressBar> progress;
    int in = 0;
    int err = 2;
    {
        auto guard = console.lock();
        progress = console.state().progress;
        in = console.state().sinks.stdin_fd;
        err = console.state().sinks.stderr_fd;
    }
    if (!progress) return ask(in, err, report, sets);
    SetChoice choice = AllSets{};
    // The answer comes back through the captured reference, so the return below relies on the
    // callback having run by then.
    progress->suspend([&] { choice = ask(in, err, report, sets); });
    return choice;
}

}  // namespace kiv
