#pragma once
// What every command's run function is given and gives back. A command reads its own arguments
// from the parse result of its words; when they can't be read, the text it returns becomes a
// usage error of that command.

#include <expected>
#include <string>
#include <string_view>

#include "kiv-cli/src/output/console_output.h"
#include "lib/cli/matches.h"

namespace kiv {

struct CommandCall {
    const cli::Matches& args;  // the chosen command's own level
    const ConsoleOutput& console;
    std::string_view words;  // "run", "plugin install"
};

// The exit code, or the text of a usage error.
using CommandResult = std::expected<int, std::string>;
using CommandRun = CommandResult (*)(const CommandCall&);

}  // namespace kiv
