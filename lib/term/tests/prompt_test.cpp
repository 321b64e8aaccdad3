/*
 * Runs the prompts on scripted input and compares both the answer and the text written. Answers
 * and failures are first turned into strings by `outcome`, so tables of cases can hold either.
 * Hidden input needs a real terminal's echo setting, so that test uses a pseudo terminal and a
 * second thread that waits in the read while the test types.
 */
#include <gtest/gtest.h>

#include <termios.h>

#include <thread>

#include "lib/term/prompt.h"
#include "lib/term/tests/pseudo_terminal.h"
#include "lib/term/tests/scripted_streams.h"

namespace {

using term::testing::ScriptedStreams;
using namespace std::chrono_literals;

// The "=" keeps an empty answer visible and apart from a failure.
std::string outcome(const base::Result<std::string>& answer) {
    return answer ? "=" + *answer : "error: " + answer.error().message;
}

// Positions count from 0 and are joined without separators, so "3,1" shows as "=20"; this stays
// readable with the short lists used here.
std::string outcome(const base::Result<std::vector<std::size_t>>& picked) {
    if (!picked) return "error: " + picked.error().message;
    std::string text = "=";
    for (std::size_t at : *picked) text += std::to_string(at);
    return text;
}

TEST(ReadInputLine, TrimsAndFallsBackToTheDefault) {
    struct Case {
        std::string input;
        std::optional<std::string> default_answer;
        std::string expected;
    };
    // A blank line and the end of input differ only without a default: the first gives the empty
    // text, the second fails. "last" shows that a final line needs no line break.
    const Case cases[] = {
        {"  hello \t\n", std::nullopt, "=hello"},
        {"a b\n", "x", "=a b"},
        {"   \n", std::nullopt, "="},
        {" \r\n", "dev", "=dev"},
        {"\n", "", "="},
        {"", "dev", "=dev"},
        {"", "", "="},
        {"", std::nullopt, "error: input ended before setup finished"},
        {"last", std::nullopt, "=last"},
    };
    for (const Case& c : cases) {
        ScriptedStreams scripted(c.input);
        EXPECT_EQ(outcome(term::read_input_line(scripted.streams(), c.default_answer)), c.expected)
            << c.input;
        // Reading alone writes nothing; the label is the caller's part.
        EXPECT_EQ(scripted.written(), "");
    }
}

TEST(ReadInputLine, TakesOneLineAtATimeAndReportsReadErrors) {
    // Three reads share one input: a read that took more than its own line would lose "second".
    // The third meets the end of input and takes the default.
    ScriptedStreams scripted("first\nsecond\n");
    EXPECT_EQ(outcome(term::read_input_line(scripted.streams(), std::nullopt)), "=first");
    EXPECT_EQ(outcome(term::read_input_line(scripted.streams(), std::nullopt)), "=second");
    EXPECT_EQ(outcome(term::read_input_line(scripted.streams(), "d")), "=d");

    // A read error must be reported even though a default is given, since the default stands in
    // only for a blank line or the end of input.
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    // The writing end can't be read from.
    EXPECT_EQ(outcome(term::read_input_line({ends[1], scripted.streams().errors}, "d")),
              "error: Bad file descriptor");
    ::close(ends[0]);
    ::close(ends[1]);
}

TEST(PromptLine, ShowsOnlyANonEmptyDefault) {
    {
        ScriptedStreams scripted("\n");
        EXPECT_EQ(outcome(term::prompt_line(scripted.streams(), "Target (environment) name", "dev")), "=dev");
        EXPECT_EQ(scripted.written(), "Target (environment) name [dev]: ");
    }
    {
        // An empty default looks the same on screen as none, but here the ended input gives an
        // empty answer and in the next block an error.
        ScriptedStreams scripted("");
        EXPECT_EQ(outcome(term::prompt_line(scripted.streams(), "Label", "")), "=");
        EXPECT_EQ(scripted.written(), "Label: ");
    }
    {
        ScriptedStreams scripted("");
        EXPECT_EQ(outcome(term::prompt_line(scripted.streams(), "Label", std::nullopt)),
                  "error: input ended before setup finished");
        EXPECT_EQ(scripted.written(), "Label: ");
    }
}

const std::vector<term::ChoiceItem> three_items = {
    {"postgres", "PostgreSQL databases"},
    {"duckdb", ""},
    {"a_name_longer_than_18", "long"},
};

TEST(PromptChoice, WritesTheListOnceAndAsksAgainUntilOnePicks) {
    // Five answers are refused before "+2" picks: a blank, 0, a number past the list, a name in
    // the wrong case, and two items where one is wanted.
    ScriptedStreams scripted("\n0\n4\nDuckdb\n1,2\n+2\n");
    EXPECT_EQ(outcome(term::prompt_choice(scripted.streams(), "Source (number or name)", three_items, false)),
              "=1");
    const std::string again = "Please choose from the list.\nSource (number or name): ";
    // Names are padded to 18 columns. The third has 21 characters, so it isn't cut and pushes its
    // description to the right.
    EXPECT_EQ(scripted.written(),
              "  1) postgres           PostgreSQL databases\n"
              "  2) duckdb             \n"
              "  3) a_name_longer_than_18 long\n"
              "Source (number or name): " +
                  again + again + again + again + again);
}

TEST(PromptChoice, AnswersAndWhatTheyPick) {
    struct Case {
        std::string input;
        bool multiple;
        std::string expected;
    };
    // A refused answer leads to another read, so the outcome depends on what follows: "x" then
    // meets the end of input and fails, while "1,-1" in a multiple choice ends there with no
    // items. 18446744073709551617 is 2^64 + 1, too large for 64 bits, so the next line picks.
    const Case cases[] = {
        {" 2 \n", false, "=1"},
        {"duckdb\n", false, "=1"},
        {"", false, "error: input ended before setup finished"},
        {"x\n", false, "error: input ended before setup finished"},
        {"\n", true, "="},
        {"", true, "="},
        {"3,1\n", true, "=20"},
        {"1, 3\n", true, "=02"},
        {"1,1\n", true, "=00"},
        {",1,,\n", true, "=0"},
        {"1,x\n2\n", true, "=1"},
        {"1,-1\n", true, "="},
        {"+\n3\n", true, "=2"},
        {"18446744073709551617\n1\n", false, "=0"},
    };
    for (const Case& c : cases) {
        ScriptedStreams scripted(c.input);
        EXPECT_EQ(outcome(term::prompt_choice(scripted.streams(), "Pick", three_items, c.multiple)),
                  c.expected)
            << c.input;
    }
}

TEST(PromptChoice, ANameTakesTheFirstItemOfThatName) {
    const std::vector<term::ChoiceItem> items = {{"b", "first"}, {"a", ""}, {"b", "second"}};
    // Both "b" answers give position 0; the third item can be reached only by its number.
    ScriptedStreams scripted("b,a,b\n");
    EXPECT_EQ(outcome(term::prompt_choice(scripted.streams(), "Pick", items, true)), "=010");
}

bool echo_on(int fd) {
    termios settings{};
    ::tcgetattr(fd, &settings);
    return (settings.c_lflag & ECHO) != 0;
}

// Gives the test a known start, so that echo found off later must have been turned off by the
// read.
void set_echo(int fd) {
    termios settings{};
    ::tcgetattr(fd, &settings);
    settings.c_lflag |= ECHO;
    ::tcsetattr(fd, TCSANOW, &settings);
}

TEST(ReadInputLine, AHiddenAnswerIsNotEchoedOnATerminal) {
    term::testing::PseudoTerminal pty;
    set_echo(pty.terminal());
    const term::PromptStreams streams{pty.terminal(), pty.terminal()};

    // Starts as a failure so that an answer never stored can't pass; it is looked at only after
    // the join.
    base::Result<std::string> answer = base::fail("not read");
    std::jthread reader([&] { answer = term::read_input_line(streams, std::nullopt, term::Echo::hidden); });
    // Waits up to 5 seconds (1000 times 5 ms) for the reader to turn echo off. Typing before that
    // would put the secret on the screen and spoil the check below.
    for (int i = 0; i < 1000 && echo_on(pty.terminal()); ++i) std::this_thread::sleep_for(5ms);
    ASSERT_FALSE(echo_on(pty.terminal()));
    pty.type("s3cret\n");
    reader.join();
    EXPECT_EQ(outcome(answer), "=s3cret");
    // Only the line break comes back, as the terminal still echoes that while other characters are
    // hidden.
    EXPECT_EQ(pty.read_for(200ms), "\n");
    // The reader has returned, so the terminal's earlier settings must be back.
    EXPECT_TRUE(echo_on(pty.terminal()));

    // The same question without hiding echoes what is typed.
    pty.type("shown\n");
    EXPECT_EQ(outcome(term::read_input_line(streams, std::nullopt, term::Echo::shown)), "=shown");
    EXPECT_EQ(pty.read_for(200ms), "shown\n");
}

TEST(ReadInputLine, AHiddenAnswerFromAPipeIsReadAsUsual) {
    // Hiding affects only the echo: the answer is still trimmed, and the default stays unused.
    ScriptedStreams scripted("  typed  \n");
    EXPECT_EQ(outcome(term::read_input_line(scripted.streams(), "d", term::Echo::hidden)), "=typed");
}

}  // namespace
