#pragma once
// The program's entry: parse the command line, set up the console, check the time settings of
// the project commands and hand the subcommand to its handler.

#include <span>
#include <string>

namespace kiv {

// `args` are the words after the program name; the result is the exit code.
int cli_main(std::span<const std::string> args);

}  // namespace kiv
