#pragma once
// Help pages and usage lines rendered from the command tree.

#include <string>
#include <string_view>
#include <vector>

#include "lib/cli/command.h"

namespace cli {

// The arguments a command accepts: its own, then the global ones of the commands above it.
std::vector<const Arg*> accepted_args(const Command& command, const std::vector<const Arg*>& inherited);

// How an argument is named in help and errors: "--color <COLOR>", "-s, --select" is shown only
// in help; errors use "--select <SELECTOR>...", "<CODE>", "[SELECTOR]...".
std::string arg_display(const Arg& arg);

// "tool run [OPTIONS] [SELECTOR]..." for the command whose names from the root are `path`.
std::string usage_line(const Command& command, std::string_view path, const std::vector<const Arg*>& args);

// The whole help page; `long_help` lists enumeration values with their help one per line.
std::string render_help(const Command& command, std::string_view path, const std::vector<const Arg*>& args,
                        bool long_help);

}  // namespace cli
