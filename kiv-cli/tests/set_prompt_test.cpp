/*
 * Checks the question that asks which of a report's Sets to use, by playing the user on a
 * pseudo-terminal. `choose_set` blocks until it has an answer, so it runs on a second thread while
 * the test types and reads at the other end. The answer comes back through a future, and
 * `choice_text` flattens it to a string that can be compared. One test leaves the terminal out and
 * gives the prompt a descriptor that can't be read.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <future>

#include "kiv-cli/src/output/console_reporter.h"
#include "kiv-cli/src/output/printing.h"
#include "kiv-cli/tests/captured_console.h"
#include "lib/term/tests/pseudo_terminal.h"

namespace kiv {
namespace {

using namespace std::chrono_literals;
using testing::CapturedConsole;

// The prefix keeps apart answers that would otherwise read alike: `all` is the choice of all Sets,
// `set all` the one Set named "all".
std::string choice_text(const SetChoice& choice) {
    if (auto* failed = std::get_if<SetChoiceFailed>(&choice)) return "error: " + failed->error;
    if (std::holds_alternative<AllSets>(choice)) return "all";
    return "set " + std::get<std::string>(choice);
}

// The console's prompt on a pseudo-terminal that is both its standard input and error.
struct PromptOnTerminal {
    term::testing::PseudoTerminal pty;
    CapturedConsole out{ConsoleLevel::info, false};
    // Declared after `out`, whose console it is built on.
    ConsoleReporter reporter{out.console};

    PromptOnTerminal() {
        out.console.state().sinks.stdin_fd = pty.terminal();
        out.console.state().sinks.stderr_fd = pty.terminal();
    }
    std::future<SetChoice> ask(std::string report, std::vector<std::string> sets) {
        // The task uses `this`, so the struct must outlive it. A future from std::async waits in
        // its destructor, and a test's `answer`, declared after `t`, is destroyed first.
        return std::async(std::launch::async,
                          [this, report, sets] { return reporter.choose_set(report, sets); });
    }
};

TEST(SetPrompt, ListsTheSetsAndAsksAgainUntilAnAnswerChooses) {
    PromptOnTerminal t;
    auto answer = t.ask("sales", {"east", "west", "north"});
    EXPECT_EQ(t.pty.read_until_contains("Which one? "),
              "Report `sales` has several Sets:\n  1) east\n  2) west\n  3) north\n  a) all\nWhich one? ");
    // The console is free while the prompt waits.
    print_warning(t.out.console, LineStyle::blue, "Meanwhile", "x");
    EXPECT_EQ(t.out.lines, (std::vector<std::string>{" Meanwhile  x"}));
    t.pty.type("\n");
    EXPECT_EQ(t.pty.read_until_contains("Which one? "), "Which one? ") << "the list is not written again";
    t.pty.type("west\n");
    EXPECT_EQ(choice_text(answer.get()), "set west");
}

TEST(SetPrompt, AnswerTable) {
    const std::vector<std::string> three = {"east", "west", "north"};
    struct Case {
        std::vector<std::string> sets;
        std::string typed;  // "\x04" ends the input
        std::string expected;
        int questions;
    };
    // A number is first taken as a position in the list, and only one outside the list as a name:
    // with three Sets "2" is `west` even if the third is named "2", while "7" finds the Set named
    // "7". Likewise `a` and `all` mean all Sets before they mean a name. The row of refused lines
    // has six of them, so the question appears 1 + 6 = 7 times before the input ends.
    const Case cases[] = {
        {three, "2\n", "set west", 1},
        {three, "+2\n", "set west", 1},
        {three, "02\n", "set west", 1},
        {three, " 2 \n", "set west", 1},
        {three, "0\n4\n-1\n+\n\n   \n\x04", "error: no Set chosen", 7},
        {three, "a\n", "all", 1},
        {three, "all\n", "all", 1},
        {three, " all \n", "all", 1},
        {three, "A\nAll\n north\n", "set north", 3},
        {{"east", "west", "2"}, "2\n", "set west", 1},
        {{"east", "west", "7"}, "7\n", "set 7", 1},
        {{"a", "all"}, "a\n", "all", 1},
        {{"a", "all"}, "2\n", "set all", 1},
        {{"x", "99999999999999999999"}, "99999999999999999999\n", "set 99999999999999999999", 1},
        {{"x", "0"}, "0\n", "set 0", 1},
        {three, "\x04", "error: no Set chosen", 1},
    };
    for (const auto& c : cases) {
        PromptOnTerminal t;
        auto answer = t.ask("r", c.sets);
        t.pty.type(c.typed);
        EXPECT_EQ(choice_text(answer.get()), c.expected) << c.typed;
        // The answer is already in, so this only collects what the prompt has written.
        const std::string shown = t.pty.read_for(50ms);
        int questions = 0;
        for (std::size_t at = 0; (at = shown.find("Which one? ", at)) != std::string::npos; ++at) ++questions;
        EXPECT_EQ(questions, c.questions) << c.typed;
    }
}

TEST(SetPrompt, ReadErrorIsTheAnswer) {
    CapturedConsole out(ConsoleLevel::info, false);
    // A folder opens for reading, but read() on it fails with EISDIR, whose text is the expected
    // error.
    const int folder = ::open("/", O_RDONLY | O_DIRECTORY);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    out.console.state().sinks.stdin_fd = folder;
    // The question goes into the pipe; its read end stays open, as a write without a reader would
    // raise SIGPIPE.
    out.console.state().sinks.stderr_fd = fds[1];
    ConsoleReporter r(out.console);
    EXPECT_EQ(choice_text(r.choose_set("r", {"a", "b"})), "error: Is a directory");
    for (int fd : {folder, fds[0], fds[1]}) ::close(fd);
}

TEST(SetPrompt, ProgressBarStaysClearedWhileTheQuestionWaits) {
    PromptOnTerminal t;
    t.reporter.report_plan(2);
    // Waits until the bar is drawn, so that the question has something to clear.
    t.pty.read_until_contains("] 0/2 ");
    auto answer = t.ask("sales", {"east", "west"});
    const std::string shown = t.pty.read_until_contains("Which one? ");
    EXPECT_TRUE(shown.ends_with(
        "\r\033[2KReport `sales` has several Sets:\n  1) east\n  2) west\n  a) all\nWhich one? "))
        << shown;
    EXPECT_EQ(t.pty.read_for(300ms), "") << "the spinner draws nothing over the question";
    t.pty.type("1\n");
    EXPECT_EQ(choice_text(answer.get()), "set east");
    // Once answered, the bar comes back with its count unchanged.
    EXPECT_NE(t.pty.read_until_contains("] 0/2 ").find("\r\033[2K"), std::string::npos);
    print_finished(t.out.console, "run");
}

}  // namespace
}  // namespace kiv
