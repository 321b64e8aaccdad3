#pragma once
// `kiv query`: one read-only query on a configured connection, written as typed JSON rows.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "kiv-cli/src/args/output_file_args.h"
#include "kiv-cli/src/args/project_args.h"
#include "kiv-cli/src/commands/command.h"
#include "lib/cli/command.h"
#include "lib/cli/matches.h"

namespace kiv {

struct QueryArgs {
    ProjectArgs project;
    std::string profile;
    std::filesystem::path sql_file;
    OutputFileArgs output;
    std::uint64_t max_rows = 1000;
};

void declare_query(cli::Command& c);
std::expected<QueryArgs, std::string> read_query_args(const cli::Matches& m);
CommandResult query_command(const CommandCall& call);

}  // namespace kiv
