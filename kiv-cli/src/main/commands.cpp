#include "kiv-cli/src/main/commands.h"

#include <fmt/format.h>

#include "kiv-cli/src/main/arg_builders.h"

namespace kiv {
namespace {

cli::Arg global(cli::Arg a) {
    a.global = true;
    return a;
}

cli::Command run_command() {
    cli::Command c{.name = "run",
                   .about = "Run reports: render, execute, format into the target folder, and deliver"};
    add_run_args(c);
    return c;
}

template <typename T>
std::expected<Commands, std::string> wrap(std::expected<T, std::string> args) {
    if (!args) return std::unexpected(args.error());
    return Commands{std::move(*args)};
}

// The chosen nested subcommand of a group, by the name the parser resolved.
std::expected<Commands, CliError> read_nested(
    const cli::Matches& group, std::string_view wanted,
    std::expected<Commands, std::string> (*read)(const cli::Matches&)) {
    const cli::Matches* sub = group.subcommand();
    if (sub == nullptr)
        return std::unexpected(
            CliError{"a subcommand is required but one was not provided", {group.command()}});
    if (sub->command() != wanted)
        return std::unexpected(CliError{fmt::format("the subcommand '{}' wasn't recognized", sub->command()),
                                        {group.command()}});
    auto command = read(*sub);
    if (!command) return std::unexpected(CliError{command.error(), {group.command(), sub->command()}});
    return std::move(*command);
}

std::expected<Commands, std::string> read_leaf(const cli::Matches& m) {
    const std::string& name = m.command();
    if (name == "validate") return wrap(read_validate_args(m));
    if (name == "run") return wrap(read_run_args(m));
    if (name == "compile") return wrap(read_compile_args(m));
    if (name == "query") return wrap(read_query_args(m));
    if (name == "catalog") return wrap(read_catalog_args(m));
    if (name == "mcp") return wrap(read_mcp_args(m));
    if (name == "clean") return wrap(read_clean_args(m));
    if (name == "ls") return wrap(read_ls_args(m));
    if (name == "init") return wrap(read_init_args(m));
    if (name == "new") return wrap(read_new_args(m));
    if (name == "deps") return wrap(read_deps_args(m));
    if (name == "plugin") return wrap(read_plugin_command(m));
    if (name == "explain") return wrap(read_explain_args(m));
    if (name == "history") return wrap(read_history_args(m));
    if (name == "unlock") return wrap(read_unlock_args(m));
    return std::unexpected(fmt::format("the subcommand '{}' wasn't recognized", name));
}

std::expected<Commands, CliError> read_commands(const cli::Matches& m) {
    const std::string& name = m.command();
    if (name == "extension")
        return read_nested(m, "install", [](const cli::Matches& s) { return wrap(read_install_args(s)); });
    if (name == "schedule")
        return read_nested(m, "ls", [](const cli::Matches& s) { return wrap(read_schedule_ls_args(s)); });
    if (name == "system")
        return read_nested(m, "update", [](const cli::Matches& s) { return wrap(read_update_args(s)); });
    auto command = read_leaf(m);
    if (!command) {
        std::vector<std::string> path{name};
        if (const cli::Matches* sub = m.subcommand()) path.push_back(sub->command());
        return std::unexpected(CliError{command.error(), path});
    }
    return std::move(*command);
}

}  // namespace

void add_subcommands(cli::Command& root) {
    root.subcommand(validate_command());
    root.subcommand(run_command());
    root.subcommand(compile_command());
    root.subcommand(query_command());
    root.subcommand(catalog_command());
    root.subcommand(mcp_command());
    root.subcommand(extension_command());
    root.subcommand(clean_command());
    root.subcommand(ls_command_tree());
    root.subcommand(schedule_command());
    root.subcommand(init_command());
    root.subcommand(new_command());
    root.subcommand(deps_command());
    root.subcommand(plugin_command());
    root.subcommand(system_command());
    root.subcommand(explain_command());
    root.subcommand(history_command_tree());
    root.subcommand(unlock_command_tree());
}

cli::Command build_cli_command() {
    cli::Command root{.name = "kiv", .about = "KIV, the Kiv reporting engine: SQL in, formatted files out"};
    add_subcommands(root);
    root.subcommand_required = true;
    root.help_when_empty = true;

    cli::Arg verbose =
        global(cli::flag("verbose", "verbose", "Show every step (same as `--log-level debug`)"));
    verbose.short_name = 'v';
    cli::Arg quiet = global(cli::flag("quiet", "quiet", "Only show errors and the final summary"));
    quiet.short_name = 'q';
    quiet.conflicts = {"verbose"};
    root.arg(std::move(verbose));
    root.arg(std::move(quiet));
    root.arg(global(
        enum_option("log_level", "log-level", "LOG_LEVEL", "How much to show", console_level_values())));
    cli::Arg log_format = global(enum_option(
        "log_format", "log-format", "LOG_FORMAT",
        "`text` for people, `json` (one object per line) for CI and tooling", log_format_values()));
    log_format.default_value = "text";
    root.arg(std::move(log_format));
    cli::Arg color = global(enum_option(
        "color", "color", "COLOR",
        "Colour output: auto (default; off when NO_COLOR is set or output isn't a terminal), always or never",
        color_choice_values()));
    color.default_value = "auto";
    root.arg(std::move(color));
    root.version = program_version;
    return root;
}

std::expected<Cli, CliError> read_cli(const cli::Matches& root) {
    const cli::Matches* sub = root.subcommand();
    if (sub == nullptr)
        return std::unexpected(CliError{"a subcommand is required but one was not provided", {}});
    auto command = read_commands(*sub);
    if (!command) return std::unexpected(command.error());
    Cli result{.command = std::move(*command)};
    result.verbose = cli::any_level_flag(root, "verbose");
    result.quiet = cli::any_level_flag(root, "quiet");
    if (auto level = cli::deepest_value(root, "log_level")) result.log_level = parse_console_level(*level);
    result.log_format =
        parse_log_format(cli::deepest_value(root, "log_format").value_or("text")).value_or(LogFormat::text);
    result.color = parse_color_choice(cli::deepest_value(root, "color").value_or("auto"))
                       .value_or(ColorChoice::automatic);
    return result;
}

ConsoleLevel derive_level(const Cli& cli) {
    if (cli.log_level) return *cli.log_level;
    if (cli.verbose) return ConsoleLevel::debug;
    if (cli.quiet) return ConsoleLevel::quiet;
    return ConsoleLevel::info;
}

std::string command_words(const cli::Matches& root) {
    std::string words = root.command();
    for (const cli::Matches* m = root.subcommand(); m != nullptr; m = m->subcommand())
        words += " " + m->command();
    return words;
}

}  // namespace kiv
