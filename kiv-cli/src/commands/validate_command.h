#pragma once
// `kiv validate`: the project loaded without stopping on its errors, its plugins and options
// checked, every selected Binding compiled, and the findings printed as lines or as one JSON
// document; with `--live`, a second pass has the sources check every rendered statement.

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

struct ValidateArgs {
    std::vector<std::string> selector;
    std::vector<std::string> select;
    ProjectArgs project;
    bool json = false;
    bool live = false;
    std::optional<std::string> set;
    bool strict = false;
    bool all_targets = false;
};

void declare_validate(cli::Command& c);
std::expected<ValidateArgs, std::string> read_validate_args(const cli::Matches& m);
CommandResult validate_command(const CommandCall& call);

int run_validate(const ValidateArgs& args, const ConsoleOutput& console);

}  // namespace kiv
