/*
 * Defines the command tree and converts a parse into a Cli whose command is a typed argument
 * record. read_cli takes the root's subcommand and passes it to read_commands, which sends three
 * groups through read_nested and the rest through read_leaf; both end in a read_*_args function
 * whose result wrap() puts into the common Commands type. Error texts start without a path and
 * gain one on the way back up. Names are matched as strings, so a command added to the list in
 * add_subcommands also needs a branch in one of the readers.
 */
#include "kiv-cli/src/main/commands.h"

#include <fmt/format.h>

#include "kiv-cli/src/main/arg_builders.h"

namespace kiv {
namespace {

// Takes the argument by value and returns it, so the flag can be set inline around a builder call.
cli::Arg global(cli::Arg a) {
    a.global = true;
    return a;
}

// Brings readers with different record types to one return type, so that read_leaf can return from
// a chain of branches and read_nested can take any of them as a plain function pointer.
template <typename T>
std::expected<Commands, std::string> wrap(std::expected<T, std::string> args) {
    if (!args) return std::unexpected(args.error());
    // Moves the record out of the local result, which saves copying its strings and vectors.
    return Commands{std::move(*args)};
}

// The chosen nested subcommand of a group, by the name the parser resolved.
std::expected<Commands, CliError> read_nested(
    const cli::Matches& group, std::string_view wanted,
    std::expected<Commands, std::string> (*read)(const cli::Matches&)) {
    // The group must be followed by a second word. Without one, the error path holds just the
    // group, for example {"schedule"}.
    const cli::Matches* sub = group.subcommand();
    if (sub == nullptr)
        return std::unexpected(
            CliError{"a subcommand is required but one was not provided", {group.command()}});
    // These groups have a single member each, so one comparison replaces a lookup. The parser's
    // resolved name is compared, which means an alias must already have been turned into the main
    // name.
    if (sub->command() != wanted)
        return std::unexpected(CliError{fmt::format("the subcommand '{}' wasn't recognized", sub->command()),
                                        {group.command()}});
    auto command = read(*sub);
    // The member was recognized by now, so a reading error carries both words, for example
    // {"schedule", "ls"}.
    if (!command) return std::unexpected(CliError{command.error(), {group.command(), sub->command()}});
    return std::move(*command);
}

// Takes commands whose record is read from the level it is given. The error is text only;
// read_commands adds the path.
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
    // The group's own matches are passed on, not those of its subcommand, so the choice among the
    // plugin subcommands is left to read_plugin_command.
    if (name == "plugin") return wrap(read_plugin_command(m));
    if (name == "explain") return wrap(read_explain_args(m));
    if (name == "history") return wrap(read_history_args(m));
    if (name == "unlock") return wrap(read_unlock_args(m));
    // Reached when the parser accepted a name that has no branch above, which keeps a tree and
    // reader that disagree from passing silently.
    return std::unexpected(fmt::format("the subcommand '{}' wasn't recognized", name));
}

// The groups handled by read_nested have to be tested before read_leaf, which has no branch for
// them and would report them as unrecognized. The lambdas capture nothing, which is what lets them
// convert to the function pointer read_nested expects.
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
        // Adds the second word when there is one, so a failing `plugin install` is reported under
        // {"plugin", "install"} and a failing `run` under {"run"}.
        if (const cli::Matches* sub = m.subcommand()) path.push_back(sub->command());
        return std::unexpected(CliError{command.error(), path});
    }
    return std::move(*command);
}

}  // namespace

void add_subcommands(cli::Command& root) {
    // In the order of the help listing; each declares its arguments only when the words reach it.
    cli::Command subcommands[] = {
        {.name = "validate",
         .about = "Check the project (config, references, templates, schedules) and compile its SQL",
         .declare = declare_validate},
        {.name = "run",
         .about = "Run reports: render, execute, format into the target folder, and deliver",
         .declare = add_run_args},
        {.name = "compile",
         .about = "Render reports' SQL into <target path>/compiled/ without running it, and list the files",
         .declare = declare_compile},
        {.name = "query",
         .about = "Run one read-only query on a configured connection and write typed JSON rows",
         .declare = declare_query},
        {.name = "catalog",
         .about = "Read live table/column definitions and comments through a configured connection",
         .declare = declare_catalog},
        {.name = "mcp",
         .about = "Hand arguments to the companion that provides `kiv mcp`, offering to install it",
         .declare = declare_mcp},
        {.name = "extension",
         .about = "Install or update companion binaries, separately from source/format/destination plugins",
         .declare = declare_extension},
        {.name = "clean",
         .about = "Remove the target folder (compiled SQL, run outputs, schema snapshots, the manifest)",
         .declare = declare_clean},
        {.name = "ls",
         .about = "List the reports and Bindings a selection or schedule covers, without running anything",
         .declare = declare_ls},
        {.name = "schedule",
         .about = "Work out when schedules fire, for people and orchestrators",
         .declare = declare_schedule},
        {.name = "init",
         .about =
             "Set up a connection (installing its plugin) and optionally a starter project, interactively",
         .declare = declare_init},
        {.name = "new", .about = "Create a starter project in a new directory", .declare = declare_new},
        {.name = "deps",
         .about = "Install the project's declared plugins (pinned by kiv.lock) without running anything",
         .declare = declare_deps},
        {.name = "plugin",
         .about = "Manage plugins (sources, formats, destinations)",
         .declare = declare_plugin},
        {.name = "system",
         .about = "Commands about KIV itself rather than a project",
         .declare = declare_system},
        {.name = "explain",
         .about = "Explain an error code (`kiv explain unknown-key`): what it means and how to fix it",
         .declare = declare_explain},
        {.name = "history",
         .about = "A report's runs in the target path, newest first, and which is current (the latest "
                  "finished); `--latest --path` prints where the latest files are",
         .declare = declare_history},
        {.name = "unlock",
         .about = "Remove a Binding's lock left by a run that's no longer going on (it shows the holder "
                  "and asks first)",
         .declare = declare_unlock},
    };
    // Iterates by reference so that each command is moved out of the local array rather than
    // copied; the array is not used afterwards.
    for (cli::Command& sub : subcommands) root.subcommand(std::move(sub));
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
    // Naming the conflict on one of the two flags is enough to state the pair. The string has to
    // be the other argument's id, not its short name.
    quiet.conflicts = {"verbose"};
    root.arg(std::move(verbose));
    root.arg(std::move(quiet));
    // Deliberately different from the two options after it in having no default: read_cli stores a
    // level only if one is found, and an empty level is what lets `-v` and `-q` count.
    root.arg(global(
        enum_option("log_level", "log-level", "LOG_LEVEL", "How much to show", console_level_values())));
    cli::Arg log_format = global(enum_option(
        "log_format", "log-format", "LOG_FORMAT",
        "`text` for people, `json` (one object per line) for CI and tooling", log_format_values()));
    // Has to agree with the "text" fallback in read_cli, which repeats it for a parse that yields
    // no value.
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

// Resolves the command first and returns its error unchanged, so the global options are read only
// for a command that was read successfully. The global options come from the root's matches, not
// from the subcommand's.
std::expected<Cli, CliError> read_cli(const cli::Matches& root) {
    const cli::Matches* sub = root.subcommand();
    if (sub == nullptr)
        return std::unexpected(CliError{"a subcommand is required but one was not provided", {}});
    auto command = read_commands(*sub);
    if (!command) return std::unexpected(command.error());
    // The record is moved into the result, so unlike the matches it was read from, it belongs to
    // the Cli.
    Cli result{.command = std::move(*command)};
    result.verbose = cli::any_level_flag(root, "verbose");
    result.quiet = cli::any_level_flag(root, "quiet");
    if (auto level = cli::deepest_value(root, "log_level")) result.log_level = parse_console_level(*level);
    result.log_format =
        parse_log_format(cli::deepest_value(root, "log_format").value_or("text")).value_or(LogFormat::text);
    // An absent value is read as "auto", and a value that does not parse also ends as automatic,
    // so reading the colour cannot fail.
    result.color = parse_color_choice(cli::deepest_value(root, "color").value_or("auto"))
                       .value_or(ColorChoice::automatic);
    return result;
}

// The order of the tests is the precedence. With `-q --log-level debug` the explicit level wins
// and the result is debug; with `-q` alone it is quiet. Verbose is tested before quiet, so it
// would win if both were set.
ConsoleLevel derive_level(const Cli& cli) {
    if (cli.log_level) return *cli.log_level;
    if (cli.verbose) return ConsoleLevel::debug;
    if (cli.quiet) return ConsoleLevel::quiet;
    return ConsoleLevel::info;
}

// Follows the chain of chosen subcommands to its end and joins the names with spaces. A root named
// `kiv` with `plugin` and then `install` below it gives "kiv plugin install"; without a subcommand
// the result is the root's name alone. Only command names appear, not options or values.
std::string command_words(const cli::Matches& root) {
    std::string words = root.command();
    for (const cli::Matches* m = root.subcommand(); m != nullptr; m = m->subcommand())
        words += " " + m->command();
    return words;
}

}  // namespace kiv
