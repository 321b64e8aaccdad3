#pragma once
// The table of kiv's commands: each row names a command, says what it does, declares its
// arguments and runs it. A group row (`plugin`, `schedule`, ...) holds the rows that name it as
// their group. Adding a command is one file in commands/ and one row here.

#include <span>
#include <string_view>

#include "kiv-cli/src/commands/command.h"
#include "lib/cli/command.h"

namespace kiv {

struct CommandRow {
    std::string_view group;  // empty for a command of the root
    std::string_view name;
    std::string_view about;
    void (*declare)(cli::Command&) = nullptr;  // none: the command takes no arguments
    CommandRun run = nullptr;                  // none: a group
    std::string_view alias = {};               // a second name shown beside the first
};

// Every row, in the order of the help listing.
std::span<const CommandRow> command_table();

// The row of a command of the root (`group` empty) or of a group.
const CommandRow* find_command_row(std::string_view group, std::string_view name);

// The commands of the root into it; each declares its arguments only when the words reach it.
void add_subcommands(cli::Command& root);

}  // namespace kiv
