#pragma once
// `kiv explain CODE`: what an error code means, written straight to the standard streams.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "kiv-cli/src/commands/command.h"
#include "kiv-core/src/config/codes.h"
#include "lib/cli/command.h"
#include "lib/cli/matches.h"

namespace kiv {

struct ExplainArgs {
    std::string code;
};

void declare_explain(cli::Command& c);
std::expected<ExplainArgs, std::string> read_explain_args(const cli::Matches& m);
CommandResult explain_command(const CommandCall& call);

// The code as diagnostics print it, with "error[", "warning[" and "]" and blanks removed.
std::string normalise_code_argument(std::string_view text);
// Every built-in code whose name contains the text or is contained in it, in table order.
std::vector<DiagnosticCode> codes_matching(std::string_view text);

struct ExplainOutput {
    std::string stdout_text;
    std::string stderr_text;
    int exit_code = 0;
};

ExplainOutput explain_code(std::string_view argument);
// Writes the output and gives the exit code.
int run_explain(const ExplainArgs& args);

}  // namespace kiv
