// The command line of the built program: help, version, usage errors and global options.
#include <gtest/gtest.h>

#include "tests/kiv_process.h"
#include "tests/sample_folder.h"

namespace {

using kiv_e2e::run_kiv;
using kiv_e2e::SampleFolder;

// Each test starts the built program with a list of words and checks its exit code and what it
// printed on each stream. The streams tell two kinds of failure apart: a command line that can't
// be parsed is reported on standard error with nothing on standard output, while a command that
// was reached reports its own fault on standard output. Both exit with 2, so the code alone
// doesn't show how far the program came. `first_line` cuts a usage error down to its message, and
// gives the whole text when there is no line break.
std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

bool contains(const std::string& text, const std::string& piece) {
    return text.find(piece) != std::string::npos;
}

TEST(CommandLine, VersionAndHelp) {
    auto version = run_kiv({"--version"});
    EXPECT_EQ(version.code, 0);
    // The whole output is compared, so this text has to change together with the program's
    // version.
    EXPECT_EQ(version.out, "kiv 0.4.4\n");

    auto root = run_kiv({"--help"});
    EXPECT_EQ(root.code, 0);
    EXPECT_TRUE(contains(root.out, "KIV, the Kiv reporting engine: SQL in, formatted files out")) << root.out;
    EXPECT_TRUE(contains(root.out, "Usage: kiv [OPTIONS] <COMMAND>"));
    // The long help lists the level values with their help texts.
    EXPECT_TRUE(contains(
        root.out, "- debug: Every step: rendering, each statement, formatting, delivery, plugin logs"));
    EXPECT_LT(root.out.find("  validate"), root.out.find("  unlock"));

    // A group such as `plugin` has a help of its own that lists its subcommands, here in the short
    // form.
    auto group = run_kiv({"plugin", "-h"});
    EXPECT_EQ(group.code, 0);
    EXPECT_TRUE(contains(group.out, "Usage: kiv plugin [OPTIONS] <COMMAND>"));
    EXPECT_TRUE(contains(
        group.out, "  remove   Remove installed versions of a plugin (`name@version` removes just one)"));

    // `help` followed by the words of a nested command leads to that command's page.
    auto leaf = run_kiv({"help", "plugin", "install"});
    EXPECT_EQ(leaf.code, 0);
    EXPECT_TRUE(contains(leaf.out, "Usage: kiv plugin install [OPTIONS] <PLUGIN>")) << leaf.out;
    EXPECT_TRUE(contains(
        leaf.out,
        "Project whose kiv.lock to update (default: the current directory, if it's a project) [default: .]"));

    // Square brackets mark a value that may be left out and angle brackets one that must be given,
    // so `--preview` can stand alone and `--var` can't.
    auto run_help = run_kiv({"run", "-h"});
    EXPECT_TRUE(contains(run_help.out, "--preview [ROWS]"));
    EXPECT_TRUE(contains(run_help.out, "--var <NAME=VALUE>"));
    auto new_help = run_kiv({"new", "--help"});
    EXPECT_FALSE(contains(new_help.out, "--source <"));  // the hidden old name
    EXPECT_TRUE(contains(new_help.out, "--type <PLUGIN>"));

    // The output options of `query` and `catalog` have a section of their own, after the others.
    const std::string section =
        "\n\nWhere `kiv query` and `kiv catalog` write their JSON:\n      --output-file";
    for (const char* command : {"query", "catalog"}) {
        for (const char* help_flag : {"-h", "--help"}) {
            auto help = run_kiv({command, help_flag});
            const std::size_t at = help.out.find(section);
            // The comparisons below use this position, so the test stops here if the section
            // wasn't found.
            ASSERT_NE(at, std::string::npos) << help.out;
            EXPECT_LT(help.out.find("-h, --help"), at) << command;
            // The line break and the six spaces tie the match to the option's own row, not to a
            // mention of its name in another text.
            EXPECT_GT(help.out.find("\n      --output-json <OUTPUT_JSON>"), at) << command;
        }
    }
}

TEST(CommandLine, BareCommandsPrintHelpAsAUsageError) {
    // The empty list is `kiv` without any words. Its type is written out because the compiler
    // can't deduce the type of the whole list from bare braces.
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{}, {"plugin"}, {"schedule"}, {"extension"}, {"system"}}) {
        auto r = run_kiv(words);
        EXPECT_EQ(r.code, 2);
        // Help asked for with `--help` goes to standard output with code 0; the same kind of text
        // shown for a missing subcommand is an error and stays off that stream.
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(contains(r.err, "Commands:")) << r.err;
    }
}

TEST(CommandLine, UsageErrorsAndTheirTexts) {
    struct Case {
        std::vector<std::string> words;
        // The complete first line of standard error; the usage and the tips after it are checked
        // separately.
        std::string error;
    };
    // When two options exclude each other, the one given later is named first: `-q -v` blames
    // `--verbose`, and `-v --quiet` blames `--quiet`. `--preview` takes the next word as its
    // value, so in `--preview sales` the selector is read as a number and fails. A variable's name
    // can't be only a space, as ` =5` shows. The upper limit for `--limit` is the largest unsigned
    // 64-bit number, and `JSON` fails because the listed values are in lower case.
    const Case cases[] = {
        {{"rnu"}, "error: the subcommand 'rnu' wasn't recognized"},
        {{"-q"}, "error: a subcommand is required but one was not provided"},
        {{"run", "-q", "--quiet"}, "error: the argument '--quiet' cannot be used multiple times"},
        {{"-q", "-v", "run"}, "error: the argument '--verbose' cannot be used with '--quiet'"},
        {{"run", "-v", "--quiet"}, "error: the argument '--quiet' cannot be used with '--verbose'"},
        {{"run", "--target", "a", "--target", "b"},
         "error: the argument '--target <TARGET>' cannot be used multiple times"},
        {{"validate", "a", "b", "-s", "c"},
         "error: the argument '--select <SELECTOR>...' cannot be used with '[SELECTOR]...'"},
        {{"run", "a", "-s", "b"},
         "error: the argument '--select <SELECT>...' cannot be used with '[SELECTOR]...'"},
        {{"run", "--dry-run", "--output-json", "d"},
         "error: the argument '--output-json <DIR>' cannot be used with '--dry-run'"},
        {{"query", "--profile", "p", "--sql-file", "q.sql", "--output-file", "a", "--output-json", "b"},
         "error: the argument '--output-json <OUTPUT_JSON>' cannot be used with '--output-file "
         "<OUTPUT_FILE>'"},
        {{"query", "--profile", "p", "--sql-file", "q.sql"},
         "error: the following required argument was not provided: <--output-file "
         "<OUTPUT_FILE>|--output-json <OUTPUT_JSON>>"},
        {{"explain"}, "error: the following required argument was not provided: <CODE>"},
        {{"plugin", "install"}, "error: the following required argument was not provided: <PLUGIN>"},
        {{"clean", "--keep-runs", "3"}, "error: the following required argument was not provided: --prune"},
        {{"query", "--profile", "p", "--sql-file", "q", "--output-file", "o", "--max-rows", "ten"},
         "error: invalid value 'ten' for '--max-rows <MAX_ROWS>': invalid digit found in string"},
        {{"query", "--profile", "p", "--sql-file", "q", "--output-file", "o", "--max-rows="},
         "error: invalid value '' for '--max-rows <MAX_ROWS>': cannot parse integer from empty string"},
        {{"schedule", "ls", "--limit", "0"},
         "error: invalid value '0' for '--limit <N>': 0 is not in 1..18446744073709551615"},
        {{"run", "--preview", "sales"},
         "error: invalid value 'sales' for '--preview [ROWS]': invalid digit found in string"},
        {{"run", "--var", " =5"},
         "error: invalid value ' =5' for '--var <NAME=VALUE>': expected NAME=VALUE, got ` =5`"},
        {{"run", "--var", "x"},
         "error: invalid value 'x' for '--var <NAME=VALUE>': expected NAME=VALUE, got `x`"},
        {{"--log-format", "JSON", "run"}, "error: invalid value 'JSON' for '--log-format <LOG_FORMAT>'"},
        {{"run", "--color"}, "error: a value is required for '--color <COLOR>' but none was supplied"},
        {{"run", "--version"}, "error: unexpected argument '--version' found"},
        {{"run", "--no-auto-install=yes"},
         "error: unexpected value 'yes' for '--no-auto-install' found; no more were expected"},
        {{"run", "--project-dir", ""},
         "error: invalid value '' for '--project-dir <PROJECT_DIR>': a value is required, and it can't be "
         "empty"},
        {{"plugin", "list", "extra"}, "error: unexpected argument 'extra' found"},
        {{"plugin", "list", "--project-dir", "x"}, "error: unexpected argument '--project-dir' found"},
        {{"plugin", "instal", "x"}, "error: the subcommand 'instal' wasn't recognized"},
        {{"new", "p", "--plugin", "x"}, "error: unexpected argument '--plugin' found"},
    };
    for (const auto& c : cases) {
        auto r = run_kiv(c.words);
        EXPECT_EQ(r.code, 2) << c.error;
        EXPECT_EQ(r.out, "") << c.error;
        // The lines are compared for equality, so a longer or shorter message fails as well.
        EXPECT_EQ(first_line(r.err), c.error);
        EXPECT_TRUE(contains(r.err, "Usage: kiv")) << r.err;
    }
    // Tips and lists of possible values come after the first line, which is all that the table
    // compares, so a few are looked for here.
    EXPECT_TRUE(contains(run_kiv({"rnu"}).err, "tip: a similar subcommand exists: 'run'"));
    EXPECT_TRUE(contains(run_kiv({"run", "--dryrun"}).err, "tip: a similar argument exists: '--dry-run'"));
    EXPECT_TRUE(contains(run_kiv({"--log-format", "JSON", "run"}).err, "[possible values: text, json]"));
    EXPECT_TRUE(contains(run_kiv({"run", "--color", "x"}).err, "[possible values: auto, always, never]"));
}

// The project commands parse their words and go on to load the project, which isn't there.
TEST(CommandLine, AcceptedCommandLinesReachTheirCommand) {
    // These are forms that must not be taken for errors: `-s` with several words or repeated,
    // global options before or after the command, and `--preview` without a number when an option
    // or the end follows. In `a=b=c` the second equals sign doesn't make the variable invalid.
    const std::vector<std::string> project_commands[] = {
        {"run", "-s", "a", "b", "--preview", "--var", "a=b=c"},
        {"validate", "-s", "a", "-s", "b", "--log-format", "json"},
        {"--color=always", "run", "sales", "--preview"},
        {"--log-level", "debug", "-q", "compile"},
        {"deps", "--profiles-dir", "x"},
    };
    for (const auto& words : project_commands) {
        std::vector<std::string> args = words;
        // The folder doesn't exist, so each command stops at the same fault as soon as it looks
        // for its project.
        args.insert(args.end(), {"--project-dir", "/nonexistent/kiv-project"});
        // These two variables are removed so that values from the tester's shell play no part in
        // the result.
        auto r = run_kiv(args, {.unset = {"KIV_TIMEZONE", "KIV_RUN_AT"}});
        EXPECT_EQ(r.code, 2) << words[0] << r.err;
        // A usage error would also exit with 2, so this fault on standard output is the proof that
        // the words were accepted.
        EXPECT_TRUE(contains(r.out, "project-file-missing")) << r.out << r.err;
    }
}

// A reader that went away ends the output, not the process.
TEST(CommandLine, ClosedStandardOutputIsNoCrash) {
    // Writing to a pipe that nobody reads raises SIGPIPE, which by default ends the process; code
    // 0 shows that the command finished normally instead.
    EXPECT_EQ(run_kiv({"--help"}, {.closed_stdout = true}).code, 0);
    EXPECT_EQ(run_kiv({"explain", "yaml-syntax"}, {.closed_stdout = true}).code, 0);
    // `ls` has to load a project before it prints, so it gets the smallest one, a file with just a
    // name.
    SampleFolder project;
    project.file("kiv_project.yml", "name: p\n");
    EXPECT_EQ(run_kiv({"ls", "--project-dir", project.path()}, {.closed_stdout = true}).code, 0);
}

// The same option may be given once at each level of the command, and the shape of the printed
// error shows which value won. Given twice at one level it is a usage error instead, as with
// `--target` in the table above.
TEST(CommandLine, DeeperGlobalOptionWins) {
    // A name refused before any download: the error goes through the console.
    auto json_after =
        run_kiv({"--log-format", "text", "extension", "install", "../x", "--log-format", "json"});
    EXPECT_EQ(json_after.code, 2);
    EXPECT_TRUE(json_after.out.starts_with("{\"event\":\"error\",\"message\":")) << json_after.out;

    // The values are swapped, which rules out that `json` wins wherever it stands.
    auto text_after =
        run_kiv({"--log-format", "json", "extension", "install", "../x", "--log-format", "text"});
    EXPECT_TRUE(text_after.out.starts_with("     Error  ")) << text_after.out;

    // Three levels are used here, the program, the group and the command; the first two say
    // `text`, and the innermost `json` decides.
    auto nested = run_kiv(
        {"--log-format=text", "extension", "--log-format", "text", "install", "../x", "--log-format=json"});
    EXPECT_TRUE(nested.out.starts_with("{\"event\":\"error\"")) << nested.out;
}

}  // namespace
