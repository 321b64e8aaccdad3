#pragma once
// `kiv history`: a report's runs per Binding, newest first, and which is current.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "kiv-cli/src/args/enums.h"
#include "kiv-cli/src/commands/command.h"
#include "lib/cli/command.h"
#include "lib/cli/matches.h"

namespace kiv {

struct HistoryArgs {
    std::string report;
    std::optional<std::string> binding;
    bool latest = false;
    bool path = false;
    OutputFormat output = OutputFormat::text;
    std::filesystem::path project_dir = ".";
    std::optional<std::string> target_path;
};

void declare_history(cli::Command& c);
std::expected<HistoryArgs, std::string> read_history_args(const cli::Matches& m);
CommandResult history_command(const CommandCall& call);

}  // namespace kiv
