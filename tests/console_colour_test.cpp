// The colour rule of the program's own output, with standard output on a pipe or a terminal.
#include <gtest/gtest.h>

#include "tests/kiv_process.h"

namespace {

using kiv_e2e::run_kiv;

// Looks only for the start of a terminal sequence, ESC followed by `[`, so a single escape in the
// text is enough to count as colour.
bool coloured(const std::string& text) { return text.find("\033[") != std::string::npos; }

TEST(ConsoleColour, ChoiceNoColorAndTerminal) {
    struct Case {
        std::string color;
        std::optional<std::string> no_color;
        bool terminal;
        bool json;
        bool expected;
    };
    const Case cases[] = {
        {"always", std::nullopt, false, false, true},
        {"always", std::nullopt, true, true, false},
        {"never", std::nullopt, true, false, false},
        {"auto", std::nullopt, true, false, true},
        {"auto", std::nullopt, false, false, false},
        {"auto", "", true, false, true},
        {"auto", "1", true, false, false},
    };
    for (const auto& c : cases) {
        // NO_COLOR is unset first, so that a value in the environment of the test run can't decide
        // a case. An absent variable and an empty one are separate cases: `auto` on a terminal
        // gives colour for both, and only `1` turns it off.
        kiv_e2e::Options options{.unset = {"NO_COLOR"}, .terminal = c.terminal};
        if (c.no_color) options.env["NO_COLOR"] = *c.no_color;
        // A name refused before any download: the error goes through the console.
        std::vector<std::string> args{"extension", "install", "../x", "--color", c.color};
        if (c.json) args.insert(args.end(), {"--log-format", "json"});
        auto r = run_kiv(args, options);
        EXPECT_EQ(r.code, 2);
        // Without the first letter the search finds both `Error` of the text format and `error` of
        // the JSON format.
        EXPECT_NE(r.out.find("rror"), std::string::npos) << r.out;
        EXPECT_EQ(coloured(r.out), c.expected) << c.color << " terminal=" << c.terminal << " " << r.out;
    }
}

// `rnu` is no command, so the first call ends in a usage error, which is read from standard error,
// while the help is read from standard output.
TEST(ConsoleColour, HelpAndUsageErrorsIgnoreTheChoice) {
    auto r = run_kiv({"--color", "always", "rnu"});
    EXPECT_FALSE(coloured(r.err));
    EXPECT_FALSE(coloured(run_kiv({"--color", "always", "--help"}).out));
}

}  // namespace
