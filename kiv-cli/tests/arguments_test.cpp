/*
 * Checks what command-line words become. Each helper parses the words against the full command
 * tree and passes the matches to read_cli, which picks the command; args_of then also runs that
 * command's own reader. The expectations compare the resulting records, so they cover option
 * spelling, defaults and conversion together.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "kiv-cli/src/args/plugin_args.h"
#include "kiv-cli/src/commands/explain_command.h"
#include "kiv-cli/src/commands/extension_install_command.h"
#include "kiv-cli/src/commands/history_command.h"
#include "kiv-cli/src/commands/ls_command.h"
#include "kiv-cli/src/commands/mcp_command.h"
#include "kiv-cli/src/commands/new_command.h"
#include "kiv-cli/src/commands/query_command.h"
#include "kiv-cli/src/commands/run_command.h"
#include "kiv-cli/src/commands/schedule_ls_command.h"
#include "kiv-cli/src/commands/system_update_command.h"
#include "kiv-cli/src/commands/unlock_command.h"
#include "kiv-cli/src/main/command_line.h"
#include "lib/cli/parser.h"

namespace kiv {
namespace {

Cli parsed(std::vector<std::string> words) {
    static const cli::Command tree = build_cli_command();
    auto outcome = cli::parse(tree, words);
    // ADD_FAILURE records the usage text but does not stop; the std::get below then throws for the
    // wrong alternative and ends the test.
    if (auto* exit = std::get_if<cli::Exit>(&outcome)) ADD_FAILURE() << exit->text;
    auto result = read_cli(std::get<cli::Matches>(outcome));
    EXPECT_TRUE(result.has_value());
    return std::move(*result);
}

// The arguments that the chosen command's own reader makes of the words.
template <typename T>
T args_of(std::expected<T, std::string> (*read)(const cli::Matches&), std::vector<std::string> words) {
    // A static in a template exists once for each T, so the tree is built once for each argument
    // type and not once for each call.
    static const cli::Command tree = build_cli_command();
    auto outcome = cli::parse(tree, words);
    if (auto* exit = std::get_if<cli::Exit>(&outcome)) ADD_FAILURE() << exit->text;
    const cli::Matches& matches = std::get<cli::Matches>(outcome);
    auto cli = read_cli(matches);
    EXPECT_TRUE(cli.has_value());
    // The matches are still in scope here, so whatever command_args refers to in them is alive
    // while the reader runs.
    auto args = read(*cli->command_args);
    // The streamed part is evaluated only when the expectation fails, which is the only time
    // error() may be called.
    EXPECT_TRUE(args.has_value()) << args.error();
    return std::move(*args);
}

// Absent options must stay distinguishable from given ones: preview is nullopt without the option,
// 100 for a bare `--preview`, and 0 when 0 is written.
TEST(Arguments, RunRecordKeepsWhatWasWritten) {
    auto plain = args_of(read_run_args, {"run"});
    EXPECT_TRUE(plain.selector.empty());
    EXPECT_EQ(plain.project.project_dir, ".");
    EXPECT_FALSE(plain.project.no_auto_install);
    EXPECT_EQ(plain.preview, std::nullopt);

    EXPECT_EQ(args_of(read_run_args, {"run", "a", "b"}).selector, (std::vector<std::string>{"a", "b"}));
    // One `-s` takes several words and a repeated `-s` adds to the same list; neither form puts
    // anything in the positional selector.
    EXPECT_EQ(args_of(read_run_args, {"run", "-s", "a", "b"}).select, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(args_of(read_run_args, {"run", "-s", "a", "-s", "b"}).select,
              (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(args_of(read_run_args, {"run", "--preview"}).preview, 100U);
    EXPECT_EQ(args_of(read_run_args, {"run", "--preview", "5"}).preview, 5U);
    EXPECT_EQ(args_of(read_run_args, {"run", "--preview=5"}).preview, 5U);
    EXPECT_EQ(args_of(read_run_args, {"run", "--preview", "0"}).preview, 0U);
    // The selector comes first because a word straight after `--preview` is a candidate for its
    // value, as the 5 above shows.
    auto sales = args_of(read_run_args, {"run", "sales", "--preview"});
    EXPECT_EQ(sales.selector, (std::vector<std::string>{"sales"}));
    EXPECT_EQ(sales.preview, 100U);
    // The time-out is kept as the written text; reading it as a duration is not part of this step.
    EXPECT_EQ(args_of(read_run_args, {"run", "--timeout", "0"}).timeout, "0");
}

// The text is split at the first `=`, so "a=b=c" gives the value "b=c". White space is trimmed
// from the name but kept in the value: " x =1" gives "1" and "x= 1" gives " 1". A repeated name
// stays in the list in the order written, and a comma separates nothing.
TEST(Arguments, VarAssignments) {
    auto run = args_of(read_run_args, {"run", "--var", "x=", "--var", "a=b=c", "--var", " x =1", "--var",
                                       "x= 1", "--var", "a=1,b=2"});
    EXPECT_EQ(run.project.vars,
              (std::vector<VarAssignment>{{"x", ""}, {"a", "b=c"}, {"x", "1"}, {"x", " 1"}, {"a", "1,b=2"}}));
    // Refused are a text without `=`, an empty name, and a name that is empty once trimmed. The
    // error quotes the text untrimmed.
    for (const char* refused : {"x", "=5", "   =1"}) {
        auto r = parse_var_assignment(refused);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), fmt::format("expected NAME=VALUE, got `{}`", refused));
    }
}

TEST(Arguments, OtherRecordsAndDefaults) {
    auto query = args_of(read_query_args,
                         {"query", "--profile", "p", "--sql-file", "q.sql", "--output-json", "o.json"});
    // The row limit was not written, so this is the default; the same goes for the profile
    // "warehouse" and the binding "default" below.
    EXPECT_EQ(query.max_rows, 1000U);
    EXPECT_EQ(query.output.output_json, "o.json");
    EXPECT_EQ(query.output.output_file, std::nullopt);
    auto fresh = args_of(read_new_args, {"new", "proj", "--source", "postgres"});
    EXPECT_EQ(fresh.plugin, "postgres");
    EXPECT_EQ(fresh.profile, "warehouse");
    EXPECT_EQ(args_of(read_unlock_args, {"unlock", "sales"}).binding, "default");
    EXPECT_EQ(args_of(read_history_args, {"history", "sales", "--output", "json"}).output,
              OutputFormat::json);
    EXPECT_EQ(args_of(read_ls_args, {"ls", "--resource-type", "source"}).resource_type, ResourceType::source);
    // `extension update` goes through the install reader, and the version stays part of the name.
    EXPECT_EQ(args_of(read_install_args, {"extension", "update", "x@1"}).name, "x@1");
    // A leading plus sign is accepted in a number, and `--schedule` may be repeated.
    EXPECT_EQ(args_of(read_schedule_ls_args,
                      {"schedule", "ls", "--limit", "+3", "--schedule", "a", "--schedule", "b"})
                  .limit,
              3U);
    EXPECT_EQ(args_of(read_explain_args, {"explain", "error[unknown-key]"}).code, "error[unknown-key]");
    // Everything after `mcp` is passed on as it stands. The option's own name after `serve`
    // therefore leaves the flag false, and the unknown `-x` is no usage error.
    auto mcp = args_of(read_mcp_args, {"mcp", "serve", "--accept-proprietary", "-x"});
    EXPECT_FALSE(mcp.accept_proprietary);
    EXPECT_EQ(mcp.args, (std::vector<std::string>{"serve", "--accept-proprietary", "-x"}));
    auto update = args_of(read_update_args, {"system", "update", "--check"});
    EXPECT_TRUE(update.check);
    EXPECT_EQ(update.version, std::nullopt);
}

// The words choose the row; the three commands that take a plugin share its reader.
TEST(Arguments, PluginCommands) {
    auto chosen = [](std::vector<std::string> words) {
        static const cli::Command tree = build_cli_command();
        // The matches are moved into static storage, so they outlive the call that parsed them.
        // The lambda uses only the newest entry, and does so before another push_back can move the
        // entries.
        static std::vector<cli::Matches> kept;
        auto outcome = cli::parse(tree, words);
        kept.push_back(std::get<cli::Matches>(std::move(outcome)));
        auto cli = read_cli(kept.back());
        EXPECT_TRUE(cli.has_value());
        // The path and the arguments are returned together, because the shared reader gives the
        // same type for every command and only the path tells them apart.
        return std::pair{cli->path, read_plugin_args(*cli->command_args)};
    };
    auto [list_path, list_args] = chosen({"plugin", "list"});
    EXPECT_EQ(list_path, (std::vector<std::string>{"plugin", "list"}));
    auto [install_path, install] = chosen({"plugin", "install", "duckdb"});
    EXPECT_EQ(install_path, (std::vector<std::string>{"plugin", "install"}));
    EXPECT_EQ(install->plugin, "duckdb");
    EXPECT_EQ(install->project_dir, ".");
    // The version range stays in the plugin text, as do the kind and the exact version in the
    // `remove` case below; the reader does not split them.
    auto [update_path, update] = chosen({"plugin", "update", "xlsx@^1", "--project-dir", "reports"});
    EXPECT_EQ(update_path, (std::vector<std::string>{"plugin", "update"}));
    EXPECT_EQ(update->plugin, "xlsx@^1");
    EXPECT_EQ(update->project_dir, "reports");
    auto [remove_path, remove] = chosen({"plugin", "remove", "source/duckdb@1.2.0"});
    EXPECT_EQ(remove_path, (std::vector<std::string>{"plugin", "remove"}));
    EXPECT_EQ(remove->plugin, "source/duckdb@1.2.0");
}

// An explicit `--log-level` beats `-v` and `-q` wherever they stand, and the last one written
// wins. With `-q` before the command and `-v` after it the level is debug. Global options are
// accepted on both sides of the command.
TEST(Arguments, GlobalOptionsAndTheLevel) {
    struct Case {
        std::vector<std::string> words;
        ConsoleLevel level;
    };
    const Case cases[] = {
        {{"run"}, ConsoleLevel::info},
        {{"-v", "run"}, ConsoleLevel::debug},
        {{"run", "-q"}, ConsoleLevel::quiet},
        {{"--log-level", "info", "-v", "run"}, ConsoleLevel::info},
        {{"--log-level", "debug", "-q", "run"}, ConsoleLevel::debug},
        {{"-q", "run", "-v"}, ConsoleLevel::debug},
        {{"--log-level", "quiet", "run", "--log-level", "debug"}, ConsoleLevel::debug},
    };
    for (const auto& c : cases) EXPECT_EQ(derive_level(parsed(c.words)), c.level);
    auto cli = parsed({"--color=always", "run", "--log-format", "json"});
    EXPECT_EQ(cli.color, ColorChoice::always);
    EXPECT_EQ(cli.log_format, LogFormat::json);
    EXPECT_EQ(parsed({"ls"}).color, ColorChoice::automatic);
}

// Covers both halves of a conversion error: its rendering as usage text with exit code 2, and the
// message and command path that read_cli reports for it.
TEST(Arguments, ConversionErrorsAreUsageErrors) {
    const cli::Command tree = build_cli_command();
    const std::vector<std::string> path{"plugin"};
    auto exit = cli::usage_error(tree, path, "a subcommand is required but one was not provided");
    EXPECT_EQ(exit.code, 2);
    EXPECT_TRUE(exit.text.starts_with("error: a subcommand is required but one was not provided\n"));
    EXPECT_NE(exit.text.find("Usage: kiv plugin [OPTIONS] <COMMAND>"), std::string::npos);
    // The matches are built by hand, so read_cli meets a `plugin` without a subcommand directly,
    // without the parser in between.
    cli::Matches root("kiv");
    cli::Matches& plugin = root.start_subcommand("plugin");
    auto missing = read_cli(root);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().message, "a subcommand is required but one was not provided");
    EXPECT_EQ(missing.error().path, path);
    // `plugin` refers into `root`, so this completes the same matches that were refused above.
    plugin.start_subcommand("install");
    // read_cli succeeds although the plugin argument is missing: it settles which command was
    // chosen, and the command's reader is the one to report missing arguments.
    auto install = read_cli(root);
    ASSERT_TRUE(install.has_value());
    EXPECT_EQ(read_plugin_args(*install->command_args).error(),
              "the following required argument was not provided: plugin");
}

}  // namespace
}  // namespace kiv
