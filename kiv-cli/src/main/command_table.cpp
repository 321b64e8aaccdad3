/*
 * Keeps the commands in one constant table and derives both the parser's command tree and the
 * lookup of a parsed command from it. A row without a run function is a group, and its members are
 * the rows whose group field equals its name. Building is lazy: the root gets its direct commands
 * with a declare callback each, and a group's callback adds its members when it is called. Because
 * parser and lookup read the same rows, a name accepted by one can be found by the other.
 */
#include "kiv-cli/src/main/command_table.h"

#include "kiv-cli/src/commands/catalog_command.h"
#include "kiv-cli/src/commands/clean_command.h"
#include "kiv-cli/src/commands/compile_command.h"
#include "kiv-cli/src/commands/deps_command.h"
#include "kiv-cli/src/commands/explain_command.h"
#include "kiv-cli/src/commands/extension_install_command.h"
#include "kiv-cli/src/commands/history_command.h"
#include "kiv-cli/src/commands/init_command.h"
#include "kiv-cli/src/commands/ls_command.h"
#include "kiv-cli/src/commands/mcp_command.h"
#include "kiv-cli/src/commands/new_command.h"
#include "kiv-cli/src/commands/plugin_install_command.h"
#include "kiv-cli/src/commands/plugin_list_command.h"
#include "kiv-cli/src/commands/plugin_remove_command.h"
#include "kiv-cli/src/commands/plugin_update_command.h"
#include "kiv-cli/src/commands/query_command.h"
#include "kiv-cli/src/commands/run_command.h"
#include "kiv-cli/src/commands/schedule_ls_command.h"
#include "kiv-cli/src/commands/system_update_command.h"
#include "kiv-cli/src/commands/unlock_command.h"
#include "kiv-cli/src/commands/validate_command.h"

namespace kiv {
namespace {

// Declared ahead because the functions below form a cycle: declared() stores a pointer to
// declare_group, which calls add_rows_of, which calls declared() again for the members.
void declare_group(cli::Command& group);

// Row order is the order in which commands are added to their parent. The tree is two levels deep:
// each row with a group also has a run function, and read_command relies on this, since it returns
// a member without testing for one. A new group needs a row of its own without `run`, plus member
// rows repeating its name exactly. The initializers must follow the field order of CommandRow, or
// the table does not compile.
constexpr CommandRow rows[] = {
    {.name = "validate",
     .about = "Check the project (config, references, templates, schedules) and compile its SQL",
     .declare = declare_validate,
     .run = validate_command},
    {.name = "run",
     .about = "Run reports: render, execute, format into the target folder, and deliver",
     .declare = add_run_args,
     .run = run_command},
    {.name = "compile",
     .about = "Render reports' SQL into <target path>/compiled/ without running it, and list the files",
     .declare = declare_compile,
     .run = compile_command},
    {.name = "query",
     .about = "Run one read-only query on a configured connection and write typed JSON rows",
     .declare = declare_query,
     .run = query_command},
    {.name = "catalog",
     .about = "Read live table/column definitions and comments through a configured connection",
     .declare = declare_catalog,
     .run = catalog_command},
    {.name = "mcp",
     .about = "Hand arguments to the companion that provides `kiv mcp`, offering to install it",
     .declare = declare_mcp,
     .run = mcp_command},
    {.name = "extension",
     .about = "Install or update companion binaries, separately from source/format/destination plugins"},
    {.group = "extension",
     .name = "install",
     .about = "Install, or update to the newest version, a separately licensed companion executable",
     .declare = declare_extension_install,
     .run = extension_install_command,
     .alias = "update"},
    {.name = "clean",
     .about = "Remove the target folder (compiled SQL, run outputs, schema snapshots, the manifest)",
     .declare = declare_clean,
     .run = clean_command},
    {.name = "ls",
     .about = "List the reports and Bindings a selection or schedule covers, without running anything",
     .declare = declare_ls,
     .run = ls_command},
    {.name = "schedule", .about = "Work out when schedules fire, for people and orchestrators"},
    {.group = "schedule",
     .name = "ls",
     .about = "List when schedules fire (occurrences) within a window, with the command to run each one",
     .declare = declare_schedule_ls,
     .run = schedule_ls_command},
    {.name = "init",
     .about = "Set up a connection (installing its plugin) and optionally a starter project, interactively",
     .declare = declare_init,
     .run = init_command},
    {.name = "new",
     .about = "Create a starter project in a new directory",
     .declare = declare_new,
     .run = new_command},
    {.name = "deps",
     .about = "Install the project's declared plugins (pinned by kiv.lock) without running anything",
     .declare = declare_deps,
     .run = deps_command},
    {.name = "plugin", .about = "Manage plugins (sources, formats, destinations)"},
    {.group = "plugin",
     .name = "list",
     .about = "List installed plugins, with each one's version and protocol version",
     .run = plugin_list_command},
    {.group = "plugin",
     .name = "install",
     .about = "Install a plugin from the registry: `name`, `kind/name`, optionally `@<version req>`",
     .declare = declare_plugin_install,
     .run = plugin_install_command},
    {.group = "plugin",
     .name = "update",
     .about = "Install the newest version allowed by the constraint (ignoring kiv.lock's pin) and re-pin it",
     .declare = declare_plugin_update,
     .run = plugin_update_command},
    {.group = "plugin",
     .name = "remove",
     .about = "Remove installed versions of a plugin (`name@version` removes just one)",
     .declare = declare_plugin_remove,
     .run = plugin_remove_command},
    {.name = "system", .about = "Commands about KIV itself rather than a project"},
    {.group = "system",
     .name = "update",
     .about = "Update KIV to the newest release (or VERSION), the way it was installed",
     .declare = declare_system_update,
     .run = system_update_command},
    {.name = "explain",
     .about = "Explain an error code (`kiv explain unknown-key`): what it means and how to fix it",
     .declare = declare_explain,
     .run = explain_command},
    {.name = "history",
     .about = "A report's runs in the target path, newest first, and which is current (the latest "
              "finished); `--latest --path` prints where the latest files are",
     .declare = declare_history,
     .run = history_command},
    {.name = "unlock",
     .about = "Remove a Binding's lock left by a run that's no longer going on (it shows the holder and "
              "asks first)",
     .declare = declare_unlock,
     .run = unlock_command},
};

// Copies the row's views into strings, since cli::Command is given strings of its own here. Only
// the callback is stored, so no arguments are declared at this point.
cli::Command declared(const CommandRow& row) {
    cli::Command command{.name = std::string(row.name), .about = std::string(row.about)};
    // The run function alone decides what is a group. A row such as `plugin list`, which runs but
    // declares nothing, therefore keeps a null callback and is not taken for a group.
    command.declare = row.run == nullptr ? declare_group : row.declare;
    // The alias goes to the parser alone; find_command_row does not look at it.
    if (!row.alias.empty()) command.visible_aliases = {std::string(row.alias)};
    return command;
}

// Scans the whole table and keeps its order. For "plugin" it adds list, install, update and
// remove; for an empty group it adds the rows that leave the field unset. A name that no row
// refers to adds nothing.
void add_rows_of(std::string_view group, cli::Command& into) {
    for (const CommandRow& row : rows)
        if (row.group == group) into.subcommand(declared(row));
}

// Shared callback of all groups. It finds its members by the name of the command it is handed, so
// that name has to equal the group field of the member rows.
void declare_group(cli::Command& group) {
    group.subcommand_required = true;
    group.help_when_empty = true;
    add_rows_of(group.name, group);
}

}  // namespace

// The span refers to a table with static storage, so it and the row pointers handed out below stay
// valid for the whole run of the program.
std::span<const CommandRow> command_table() { return rows; }

// Both keys are needed because names repeat: `ls` is a root command and a member of `schedule`,
// and `install` belongs to both `extension` and `plugin`. Aliases do not match, so ("extension",
// "update") gives null although ("extension", "install") finds a row. Callers must handle the
// null.
const CommandRow* find_command_row(std::string_view group, std::string_view name) {
    for (const CommandRow& row : rows)
        if (row.group == group && row.name == name) return &row;
    return nullptr;
}

// Adds only the first level. Members of a group follow when its declare_group callback is called.
void add_subcommands(cli::Command& root) { add_rows_of({}, root); }

}  // namespace kiv
