/*
 * Checks the parser from outside, by feeding it word lists and looking at the outcome. All tests
 * but the last share one command tree: run parses words against it and matches_of unwraps a
 * successful parse, while tests that expect help, version or an error take the Exit out of the
 * variant. Texts are compared literally, so rewording a parser message means changing it here too.
 * The last test builds its own tree, whose subcommand gets its arguments from a callback that
 * counts its calls.
 */
#include <gtest/gtest.h>

#include "lib/cli/parser.h"
#include "lib/cli/values.h"

namespace {

// A small tree with each kind of argument the parser supports.
cli::Command tree() {
    cli::Command root{.name = "tool", .about = "A tool"};
    root.subcommand_required = true;
    root.help_when_empty = true;
    root.version = "1.2.3";
    cli::Arg quiet = cli::flag("quiet", "quiet", "Less");
    quiet.short_name = 'q';
    quiet.global = true;
    // Declared on this side only; the usage error test gives -v first and still expects '--quiet'
    // to be the argument named as conflicting.
    quiet.conflicts = {"verbose"};
    cli::Arg verbose = cli::flag("verbose", "verbose", "More");
    verbose.short_name = 'v';
    verbose.global = true;
    cli::Arg color = cli::option("color", "color", "COLOR", "Colour");
    color.global = true;
    color.possible_values = {{"auto", ""}, {"always", ""}, {"never", ""}};
    // Reported when no level is given a color, as the plain "go" parse checks.
    color.default_value = "auto";
    root.arg(quiet).arg(verbose).arg(color);

    cli::Command leaf{.name = "go", .about = "Go"};
    cli::Arg items = cli::positional("items", "ITEM", "Items");
    items.kind = cli::ArgKind::positional_list;
    cli::Arg select = cli::option("select", "select", "SEL", "Select");
    select.kind = cli::ArgKind::list_option;
    select.short_name = 's';
    select.conflicts = {"items"};
    cli::Arg preview = cli::option("preview", "preview", "ROWS", "Preview");
    preview.kind = cli::ArgKind::optional_option;
    // Stands in when the option is written without a value: "--preview" gives "100", "--preview=5"
    // gives "5".
    preview.missing_value = "100";
    // An empty range has no bounds, so the check refuses only text that is not an unsigned 64-bit
    // number.
    preview.check = cli::ranged_number_check({});
    // The id and the option name differ on purpose: the words say --type or --source, while the
    // value is read back as "plugin".
    cli::Arg type = cli::option("plugin", "type", "PLUGIN", "Type");
    type.hidden_aliases = {"source"};
    leaf.arg(items).arg(select).arg(preview).arg(type);
    root.subcommand(leaf);

    cli::Command pass{.name = "pass", .about = "Pass"};
    cli::Arg yes = cli::flag("yes", "yes", "Yes");
    cli::Arg rest = cli::positional("args", "ARGS", "Rest");
    rest.kind = cli::ArgKind::trailing;
    pass.arg(yes).arg(rest);
    root.subcommand(pass);
    return root;
}

cli::ParseOutcome run(std::vector<std::string> words) {
    // Built on the first call and reused by the later ones; parse takes it as const, so one test
    // cannot change the tree for another.
    static const cli::Command root = tree();
    return cli::parse(root, words);
}

// The reference points into the outcome, so callers keep the outcome in a local variable for as
// long as they read the matches.
const cli::Matches& matches_of(const cli::ParseOutcome& outcome) {
    // A non-fatal check, since gtest's fatal ones need a void function. On an Exit it prints the
    // error text, then std::get throws and ends the test.
    EXPECT_TRUE(std::holds_alternative<cli::Matches>(outcome))
        << (std::holds_alternative<cli::Exit>(outcome) ? std::get<cli::Exit>(outcome).text : "");
    return std::get<cli::Matches>(outcome);
}

TEST(Parser, ValuesOfEachKind) {
    // One -s takes both "a" and "b", and the second adds "c" to the same list without the equals
    // sign. --preview is followed by another option, so it falls back to its missing value.
    auto outcome = run({"go", "-s", "a", "b", "-s=c", "--preview", "--source", "pg"});
    const cli::Matches& leaf = cli::leaf(matches_of(outcome));
    EXPECT_EQ(leaf.values("select"), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(leaf.value("preview"), "100");
    EXPECT_EQ(leaf.value("plugin"), "pg");

    auto second = run({"go", "x", "y", "--preview=5"});
    EXPECT_EQ(cli::leaf(matches_of(second)).values("items"), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(cli::leaf(matches_of(second)).value("preview"), "5");
}

TEST(Parser, GlobalsOnEveryLevelDeeperWins) {
    // The color is given before and after the subcommand, and the later level wins; -q is given
    // only after "go" but must still be found from the root.
    auto outcome = run({"--color", "never", "go", "--color=always", "-q"});
    const cli::Matches& root = matches_of(outcome);
    EXPECT_EQ(cli::deepest_value(root, "color"), "always");
    EXPECT_TRUE(cli::any_level_flag(root, "quiet"));
    auto defaulted = run({"go"});
    EXPECT_EQ(cli::deepest_value(matches_of(defaulted), "color"), "auto");
}

TEST(Parser, TrailingArgumentTakesEverything) {
    // --yes comes before the first unknown word and is still parsed as a flag. From "--weird" on,
    // even --help and -q are plain values.
    auto outcome = run({"pass", "--yes", "--weird", "--help", "-q"});
    const cli::Matches& leaf = cli::leaf(matches_of(outcome));
    EXPECT_TRUE(leaf.flag("yes"));
    EXPECT_EQ(leaf.values("args"), (std::vector<std::string>{"--weird", "--help", "-q"}));
}

TEST(Parser, HelpAndVersion) {
    auto help = std::get<cli::Exit>(run({"go", "--help"}));
    EXPECT_TRUE(help.to_stdout);
    EXPECT_EQ(help.code, 0);
    EXPECT_NE(help.text.find("Usage: tool go [OPTIONS] [ITEM]..."), std::string::npos) << help.text;
    EXPECT_EQ(help.text.find("--source"), std::string::npos);  // a hidden alias
    auto version = std::get<cli::Exit>(run({"-V"}));
    EXPECT_EQ(version.text, "tool 1.2.3\n");
    // With help_when_empty, no words at all print the help, but as a failure: standard error and
    // code 2, where an explicit --help gives standard output and 0.
    auto empty = std::get<cli::Exit>(run({}));
    EXPECT_EQ(empty.code, 2);
    EXPECT_FALSE(empty.to_stdout);
    EXPECT_NE(empty.text.find("Commands:"), std::string::npos);
    auto via_help = std::get<cli::Exit>(run({"help", "go"}));
    EXPECT_EQ(via_help.code, 0);
    EXPECT_NE(via_help.text.find("tool go"), std::string::npos);
}

TEST(Parser, UsageErrors) {
    struct Case {
        std::vector<std::string> words;
        std::string first_line;
    };
    // Some cases depend on the tree: a lone "-q" is not an empty command line, so it reports the
    // missing subcommand instead of help, and -V is unknown below the root. A bad byte in --type
    // is reported as invalid UTF-8, but in --color the list of possible values refuses it first,
    // and the message shows U+FFFD in its place.
    const Case cases[] = {
        {{"og"}, "error: the subcommand 'og' wasn't recognized"},
        {{"-q"}, "error: a subcommand is required but one was not provided"},
        {{"go", "-q", "-q"}, "error: the argument '--quiet' cannot be used multiple times"},
        {{"go", "-v", "--quiet"}, "error: the argument '--quiet' cannot be used with '--verbose'"},
        {{"go", "a", "-s", "b"}, "error: the argument '--select <SEL>...' cannot be used with '[ITEM]...'"},
        {{"go", "--preview", "x"},
         "error: invalid value 'x' for '--preview [ROWS]': invalid digit found in string"},
        {{"go", "--color", "ALWAYS"}, "error: invalid value 'ALWAYS' for '--color <COLOR>'"},
        {{"go", "--color"}, "error: a value is required for '--color <COLOR>' but none was supplied"},
        {{"go", "--colr", "x"}, "error: unexpected argument '--colr' found"},
        {{"go", "--quiet=1"}, "error: unexpected value '1' for '--quiet' found; no more were expected"},
        {{"go", "-V"}, "error: unexpected argument '-V' found"},
        {{"go", "--type", "a\xFF"}, "error: invalid UTF-8 was detected in one or more arguments"},
        {{"go", "--color", "a\xFF"}, "error: invalid value 'a\xEF\xBF\xBD' for '--color <COLOR>'"},
        {{"help", "nope"}, "error: the subcommand 'nope' wasn't recognized"},
    };
    for (const auto& c : cases) {
        auto outcome = run(c.words);
        // Fatal, because the std::get below would throw on a successful parse.
        ASSERT_TRUE(std::holds_alternative<cli::Exit>(outcome)) << c.first_line;
        const auto& exit = std::get<cli::Exit>(outcome);
        EXPECT_EQ(exit.code, 2);
        EXPECT_FALSE(exit.to_stdout);
        // Only the first line is compared; tips and usage follow it and are checked separately
        // below.
        EXPECT_EQ(exit.text.substr(0, exit.text.find('\n')), c.first_line);
    }
    // "og" is one swap away from "go", which is just within the limit of one edit for words this
    // short.
    auto typo = std::get<cli::Exit>(run({"og"}));
    EXPECT_NE(typo.text.find("tip: a similar subcommand exists: 'go'"), std::string::npos) << typo.text;
    auto option_typo = std::get<cli::Exit>(run({"go", "--colr", "x"}));
    EXPECT_NE(option_typo.text.find("tip: a similar argument exists: '--color'"), std::string::npos);
    auto values = std::get<cli::Exit>(run({"go", "--color", "x"}));
    EXPECT_NE(values.text.find("[possible values: auto, always, never]"), std::string::npos);
}

// Kept outside the test because declare_late is a plain function and cannot capture a local
// counter.
int late_declarations = 0;

void declare_late(cli::Command& late) {
    ++late_declarations;
    late.arg(cli::flag("deep", "deep", "Deep"));
}

// A subcommand held by name and about is declared only when the words reach it.
TEST(Parser, SubcommandsDeclaredWhenReached) {
    cli::Command root{.name = "tool", .about = "A tool"};
    root.version = "1.2.3";
    root.subcommand({.name = "late", .about = "Late", .declare = declare_late});
    struct Case {
        std::vector<std::string> words;
        int declarations;
        std::string text;  // in the help or usage error; empty for a parse that succeeds
    };
    // Version, root help and the typo tip need only the name and about text, so they expect 0
    // declarations. Words that reach "late", directly or through "help", expect exactly 1.
    const Case cases[] = {
        {{"-V"}, 0, "tool 1.2.3"},
        {{"--help"}, 0, "  late  Late"},
        {{"lat"}, 0, "a similar subcommand exists: 'late'"},
        {{"late", "--deep"}, 1, ""},
        {{"late", "--help"}, 1, "--deep"},
        {{"help", "late"}, 1, "--deep"},
        {{"late", "--dep"}, 1, "a similar argument exists: '--deep'"},
    };
    for (const auto& c : cases) {
        // Reset for each case, as the root is shared. Later cases expect 1 again, so a declaration
        // made during one parse must not be stored in the root.
        late_declarations = 0;
        auto outcome = cli::parse(root, c.words);
        EXPECT_EQ(late_declarations, c.declarations) << c.words[0];
        if (c.text.empty()) {
            EXPECT_TRUE(matches_of(outcome).subcommand()->given("deep"));
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<cli::Exit>(outcome)) << c.text;
        EXPECT_NE(std::get<cli::Exit>(outcome).text.find(c.text), std::string::npos)
            << std::get<cli::Exit>(outcome).text;
    }
    // The path holds names below the root, so "tool" in the usage line comes from the root itself.
    const std::vector<std::string> path{"late"};
    EXPECT_NE(cli::usage_error(root, path, "bad").text.find("Usage: tool late [OPTIONS]"), std::string::npos);
}

}  // namespace
