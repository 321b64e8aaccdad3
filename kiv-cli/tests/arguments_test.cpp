#include <gtest/gtest.h>

#include <fmt/format.h>

#include "kiv-cli/src/main/commands.h"
#include "lib/cli/parser.h"

namespace kiv {
namespace {

Cli parsed(std::vector<std::string> words) {
    static const cli::Command tree = build_cli_command();
    auto outcome = cli::parse(tree, words);
    if (auto* exit = std::get_if<cli::Exit>(&outcome)) ADD_FAILURE() << exit->text;
    auto result = read_cli(std::get<cli::Matches>(outcome));
    EXPECT_TRUE(result.has_value());
    return std::move(*result);
}

template <typename T>
T args_of(std::vector<std::string> words) {
    Cli cli = parsed(std::move(words));
    EXPECT_TRUE(std::holds_alternative<T>(cli.command));
    return std::get<T>(std::move(cli.command));
}

TEST(Arguments, RunRecordKeepsWhatWasWritten) {
    auto plain = args_of<RunArgs>({"run"});
    EXPECT_TRUE(plain.selector.empty());
    EXPECT_EQ(plain.project.project_dir, ".");
    EXPECT_FALSE(plain.project.no_auto_install);
    EXPECT_EQ(plain.preview, std::nullopt);

    EXPECT_EQ(args_of<RunArgs>({"run", "a", "b"}).selector, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(args_of<RunArgs>({"run", "-s", "a", "b"}).select, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(args_of<RunArgs>({"run", "-s", "a", "-s", "b"}).select, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(args_of<RunArgs>({"run", "--preview"}).preview, 100U);
    EXPECT_EQ(args_of<RunArgs>({"run", "--preview", "5"}).preview, 5U);
    EXPECT_EQ(args_of<RunArgs>({"run", "--preview=5"}).preview, 5U);
    EXPECT_EQ(args_of<RunArgs>({"run", "--preview", "0"}).preview, 0U);
    auto sales = args_of<RunArgs>({"run", "sales", "--preview"});
    EXPECT_EQ(sales.selector, (std::vector<std::string>{"sales"}));
    EXPECT_EQ(sales.preview, 100U);
    EXPECT_EQ(args_of<RunArgs>({"run", "--timeout", "0"}).timeout, "0");
}

TEST(Arguments, VarAssignments) {
    auto run = args_of<RunArgs>(
        {"run", "--var", "x=", "--var", "a=b=c", "--var", " x =1", "--var", "x= 1", "--var", "a=1,b=2"});
    EXPECT_EQ(run.project.vars,
              (std::vector<VarAssignment>{{"x", ""}, {"a", "b=c"}, {"x", "1"}, {"x", " 1"}, {"a", "1,b=2"}}));
    for (const char* refused : {"x", "=5", "   =1"}) {
        auto r = parse_var_assignment(refused);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), fmt::format("expected NAME=VALUE, got `{}`", refused));
    }
}

TEST(Arguments, OtherRecordsAndDefaults) {
    auto query =
        args_of<QueryArgs>({"query", "--profile", "p", "--sql-file", "q.sql", "--output-json", "o.json"});
    EXPECT_EQ(query.max_rows, 1000U);
    EXPECT_EQ(query.output.output_json, "o.json");
    EXPECT_EQ(query.output.output_file, std::nullopt);
    auto fresh = args_of<NewArgs>({"new", "proj", "--source", "postgres"});
    EXPECT_EQ(fresh.plugin, "postgres");
    EXPECT_EQ(fresh.profile, "warehouse");
    EXPECT_EQ(args_of<UnlockArgs>({"unlock", "sales"}).binding, "default");
    EXPECT_EQ(args_of<HistoryArgs>({"history", "sales", "--output", "json"}).output, OutputFormat::json);
    EXPECT_EQ(args_of<LsArgs>({"ls", "--resource-type", "source"}).resource_type, ResourceType::source);
    EXPECT_EQ(args_of<InstallArgs>({"extension", "update", "x@1"}).name, "x@1");
    EXPECT_EQ(
        args_of<ScheduleLsArgs>({"schedule", "ls", "--limit", "+3", "--schedule", "a", "--schedule", "b"})
            .limit,
        3U);
    EXPECT_EQ(args_of<ExplainArgs>({"explain", "error[unknown-key]"}).code, "error[unknown-key]");
    auto mcp = args_of<McpArgs>({"mcp", "serve", "--accept-proprietary", "-x"});
    EXPECT_FALSE(mcp.accept_proprietary);
    EXPECT_EQ(mcp.args, (std::vector<std::string>{"serve", "--accept-proprietary", "-x"}));
    auto update = args_of<UpdateArgs>({"system", "update", "--check"});
    EXPECT_TRUE(update.check);
    EXPECT_EQ(update.version, std::nullopt);
}

TEST(Arguments, PluginCommands) {
    EXPECT_TRUE(std::holds_alternative<PluginList>(args_of<PluginCommand>({"plugin", "list"})));
    auto install = std::get<PluginInstall>(args_of<PluginCommand>({"plugin", "install", "duckdb"}));
    EXPECT_EQ(install.args.plugin, "duckdb");
    EXPECT_EQ(install.args.project_dir, ".");
    auto update = std::get<PluginUpdate>(
        args_of<PluginCommand>({"plugin", "update", "xlsx@^1", "--project-dir", "reports"}));
    EXPECT_EQ(update.args.plugin, "xlsx@^1");
    EXPECT_EQ(update.args.project_dir, "reports");
    auto remove = std::get<PluginRemove>(args_of<PluginCommand>({"plugin", "remove", "source/duckdb@1.2.0"}));
    EXPECT_EQ(remove.args.plugin, "source/duckdb@1.2.0");
}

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

TEST(Arguments, ConversionErrorsAreUsageErrors) {
    const cli::Command tree = build_cli_command();
    const std::vector<std::string> path{"plugin"};
    auto exit = cli::usage_error(tree, path, "a subcommand is required but one was not provided");
    EXPECT_EQ(exit.code, 2);
    EXPECT_TRUE(exit.text.starts_with("error: a subcommand is required but one was not provided\n"));
    EXPECT_NE(exit.text.find("Usage: kiv plugin [OPTIONS] <COMMAND>"), std::string::npos);
    cli::Matches plugin("plugin");
    auto missing = read_plugin_command(plugin);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), "a subcommand is required but one was not provided");
    plugin.start_subcommand("install");
    EXPECT_EQ(read_plugin_command(plugin).error(),
              "the following required argument was not provided: plugin");
}

}  // namespace
}  // namespace kiv
