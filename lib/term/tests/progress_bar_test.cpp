/*
 * Checks the bar at two levels. The line of a single draw is compared as a plain string, with no
 * terminal or thread. The bar itself then runs on a pseudo terminal, and the tests search the
 * bytes it wrote there for draws, clears and silence.
 */
#include <gtest/gtest.h>

#include "lib/term/progress_bar.h"
#include "lib/term/tests/pseudo_terminal.h"
#include "lib/term/write.h"

namespace {

using namespace std::chrono_literals;

std::string repeat(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out.append(piece);
    return out;
}

TEST(ProgressLine, BarCountsAndMessageFillTheWidth) {
    struct Case {
        std::uint64_t position;
        std::uint64_t length;
        std::string message;
        int columns;
        std::string expected;
    };
    // At 1 of 4, 7 cells are filled, one is the head and 20 are empty; at 4 of 4 there is no head.
    // Twenty columns are fewer than the 37 before the message, which is then dropped while the bar
    // keeps its width.
    const Case cases[] = {
        {0, 4, "running a", 80, "⠋ [" + repeat("░", 28) + "] 0/4 running a"},
        {1, 4, "", 80, "⠋ [" + repeat("█", 7) + "▉" + repeat("░", 20) + "] 1/4 "},
        {4, 4, "x", 80, "⠋ [" + repeat("█", 28) + "] 4/4 x"},
        // 37 columns before the message: it keeps what is left, counted in characters.
        {1, 2, "αβγδε", 40, "⠋ [" + repeat("█", 14) + "▉" + repeat("░", 13) + "] 1/2 αβγ"},
        {1, 2, "message", 20, "⠋ [" + repeat("█", 14) + "▉" + repeat("░", 13) + "] 1/2 "},
        {0, 1, "first\nsecond", 80, "⠋ [" + repeat("░", 28) + "] 0/1 first"},
    };
    for (const auto& c : cases) {
        term::ProgressFrame frame{c.position, c.length, c.message, 0, false, c.columns};
        EXPECT_EQ(term::progress_line(frame), c.expected)
            << c.position << "/" << c.length << " " << c.message;
    }
}

TEST(ProgressLine, ColourGreensTheSpinnerAndTheDonePart) {
    // Spinner step 1 selects the second frame.
    term::ProgressFrame frame{1, 2, "m", 1, true, 80};
    EXPECT_EQ(term::progress_line(frame), "\033[32m⠙\033[0m [\033[32m" + repeat("█", 14) + "▉\033[0m\033[2m" +
                                              repeat("░", 13) + "\033[0m] 1/2 m");
}

TEST(ProgressBar, DrawsOnTheTerminalAndClearsAroundSuspendedOutput) {
    term::testing::PseudoTerminal pty(60);
    // With no minimum interval each update draws at once. The spinner also draws every 20 ms, so
    // the number of draws varies and the test searches for text.
    term::ProgressBar bar({.fd = pty.terminal(), .length = 2, .tick = 20ms, .min_redraw = 0ms});
    EXPECT_NE(pty.read_until_contains("] 0/2 ").find("\r\033[2K⠋ ["), std::string::npos);

    bar.set_message("running sales");
    bar.increment();
    EXPECT_NE(pty.read_until_contains("] 1/2 running sales").find("\r\033[2K"), std::string::npos);

    bar.suspend([&] { term::write_line(pty.terminal(), "Succeeded  sales"); });
    // Cleared, the line, and the bar drawn again below it.
    const std::string around = pty.read_until([](const std::string& seen) {
        // The bar is looked for only after the line, since earlier draws hold the same text.
        const std::size_t line = seen.find("Succeeded  sales\n");
        return line != std::string::npos && seen.find("] 1/2 running sales", line) != std::string::npos;
    });
    // The clear, the line and the next draw must be adjacent, which shows that no spinner turn
    // came in between.
    EXPECT_NE(around.find("\r\033[2KSucceeded  sales\n\r\033[2K"), std::string::npos) << around;

    bar.finish_and_clear();
    EXPECT_TRUE(pty.read_for(100ms).ends_with("\r\033[2K"));
    EXPECT_EQ(pty.read_for(100ms), "") << "nothing is drawn after the finish";
}

TEST(ProgressBar, UpdatesWithinTheRedrawIntervalWaitForTheSpinner) {
    term::testing::PseudoTerminal pty;
    // Ten seconds for both the tick and the interval keep the spinner and the updates from drawing
    // during the 200 ms watched.
    term::ProgressBar bar({.fd = pty.terminal(), .length = 100, .tick = 10000ms, .min_redraw = 10000ms});
    pty.read_until_contains("] 0/100 ");
    for (int i = 0; i < 50; ++i) bar.increment();
    EXPECT_EQ(pty.read_for(200ms), "");
}

}  // namespace
