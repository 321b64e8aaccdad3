#pragma once
// `kiv ls`: the reports and Bindings a selection or schedule covers, or the sources they read.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kiv-cli/src/args/enums.h"
#include "kiv-cli/src/args/project_args.h"
#include "kiv-cli/src/commands/command.h"
#include "lib/cli/command.h"
#include "lib/cli/matches.h"

namespace kiv {

struct LsArgs {
    std::vector<std::string> selector;
    std::vector<std::string> select;
    std::optional<std::string> set;
    std::optional<std::string> schedule;
    OutputFormat output = OutputFormat::text;
    ResourceType resource_type = ResourceType::report;
    // The project options ls takes: the folders, the target and the variables.
    ProjectArgs project;
};

void declare_ls(cli::Command& c);
std::expected<LsArgs, std::string> read_ls_args(const cli::Matches& m);
CommandResult ls_command(const CommandCall& call);

}  // namespace kiv
