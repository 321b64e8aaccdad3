#pragma once
// `kiv compile`: the selected Bindings rendered into the target folder's `compiled/` without
// running anything.

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "kiv-cli/src/args/project_args.h"
#include "kiv-cli/src/commands/command.h"
#include "kiv-cli/src/output/console_output.h"
#include "lib/cli/command.h"
#include "lib/cli/matches.h"

namespace kiv {

struct CompileArgs {
    std::vector<std::string> selector;
    std::vector<std::string> select;
    ProjectArgs project;
    std::optional<std::string> set;
};

void declare_compile(cli::Command& c);
std::expected<CompileArgs, std::string> read_compile_args(const cli::Matches& m);
CommandResult compile_command(const CommandCall& call);

int run_compile(const CompileArgs& args, const ConsoleOutput& console);

}  // namespace kiv
