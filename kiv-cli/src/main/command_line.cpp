/*
 * Builds the root command with its global options and turns a finished parse into a Cli. The
 * chosen command is looked up in the command table, so the result carries a row to run and the
 * matches to run it with, not a typed record. build_cli_command has to come first, because
 * read_cli asks for the options by the ids given there. derive_level then reduces the three
 * verbosity inputs to one level.
 */
#include "kiv-cli/src/main/command_line.h"

#include <fmt/format.h>

#include "kiv-cli/src/args/arg_builders.h"
#include "kiv-core/src/build/build_identity.h"

namespace kiv {
namespace {

cli::Arg global(cli::Arg a) {
    a.global = true;
    return a;
}

std::unexpected<CliError> missing_subcommand(std::vector<std::string> path) {
    return std::unexpected(CliError{"a subcommand is required but one was not provided", std::move(path)});
}

std::unexpected<CliError> unrecognized(const std::string& name, std::vector<std::string> path) {
    return std::unexpected(
        CliError{fmt::format("the subcommand '{}' wasn't recognized", name), std::move(path)});
}

// The chosen command's row, its matches and its words; a group's chosen member below it.
std::expected<Cli, CliError> read_command(const cli::Matches& m) {
    // An empty group restricts the search to commands of the root. The lookup compares row names
    // and not aliases, so the matches must carry a command's main name.
    const CommandRow* row = find_command_row({}, m.command());
    if (row == nullptr) return unrecognized(m.command(), {m.command()});
    // A row with a run function is complete at this level; one without is a group and needs a
    // second word. For `plugin install` the `plugin` row falls through, and the member is searched
    // for under "plugin".
    if (row->run != nullptr) return Cli{.command = row, .command_args = &m, .path = {m.command()}};
    const cli::Matches* sub = m.subcommand();
    if (sub == nullptr) return missing_subcommand({m.command()});
    const CommandRow* member = find_command_row(row->name, sub->command());
    // The message names the unknown word, but the path stops at the group, the last level that was
    // resolved.
    if (member == nullptr) return unrecognized(sub->command(), {m.command()});
    return Cli{.command = member, .command_args = sub, .path = {m.command(), sub->command()}};
}

}  // namespace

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
    // Has no default value, unlike the two options below: a default would make the level look
    // given each time, and derive_level would then ignore `-v` and `-q`.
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
    root.version = std::string(program_version());
    return root;
}

std::expected<Cli, CliError> read_cli(const cli::Matches& root) {
    const cli::Matches* sub = root.subcommand();
    if (sub == nullptr) return missing_subcommand({});
    auto result = read_command(*sub);
    // A failed command lookup ends the reading here, before the global options are looked at.
    if (!result) return result;
    result->verbose = cli::any_level_flag(root, "verbose");
    result->quiet = cli::any_level_flag(root, "quiet");
    if (auto level = cli::deepest_value(root, "log_level")) result->log_level = parse_console_level(*level);
    // The first fallback covers an option with no value, the second a value that does not parse;
    // both end in text.
    result->log_format =
        parse_log_format(cli::deepest_value(root, "log_format").value_or("text")).value_or(LogFormat::text);
    result->color = parse_color_choice(cli::deepest_value(root, "color").value_or("auto"))
                        .value_or(ColorChoice::automatic);
    return result;
}

ConsoleLevel derive_level(const Cli& cli) {
    if (cli.log_level) return *cli.log_level;
    if (cli.verbose) return ConsoleLevel::debug;
    if (cli.quiet) return ConsoleLevel::quiet;
    return ConsoleLevel::info;
}

}  // namespace kiv
