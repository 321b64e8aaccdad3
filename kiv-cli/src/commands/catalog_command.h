#pragma once
// `kiv catalog`: a connection's live tables, columns and comments, written as one JSON document.

#include <expected>
#include <filesystem>
#include <string>

#include "kiv-cli/src/args/output_file_args.h"
#include "kiv-cli/src/args/project_args.h"
#include "kiv-cli/src/commands/command.h"
#include "lib/cli/command.h"
#include "lib/cli/matches.h"

namespace kiv {

struct CatalogArgs {
    ProjectArgs project;
    std::string profile;
    std::filesystem::path tables_file;
    OutputFileArgs output;
};

void declare_catalog(cli::Command& c);
std::expected<CatalogArgs, std::string> read_catalog_args(const cli::Matches& m);
CommandResult catalog_command(const CommandCall& call);

}  // namespace kiv
