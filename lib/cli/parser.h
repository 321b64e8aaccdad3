#pragma once
// Parses a command line against a command tree. Help, version and usage errors are not
// printed here: they come back as the text to print, the stream and the exit code.

#include <span>
#include <string>
#include <variant>

#include "lib/cli/command.h"
#include "lib/cli/matches.h"

namespace cli {

// The end of the process that the parser decided: help or version (standard output, 0) or a
// usage error (standard error, 2).
struct Exit {
    std::string text;
    bool to_stdout = false;
    int code = 2;
};

using ParseOutcome = std::variant<Matches, Exit>;

// `words` are the arguments after the program name.
ParseOutcome parse(const Command& root, std::span<const std::string> words);

// A usage error raised after parsing (a parse result of an unexpected shape), rendered against
// the command at `path` (names below the root) as the parser renders its own.
Exit usage_error(const Command& root, std::span<const std::string> path, std::string_view message);

}  // namespace cli
