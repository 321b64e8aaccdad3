#include "kiv-cli/src/commands/catalog_command.h"

#include "kiv-cli/src/args/arg_builders.h"
#include "kiv-cli/src/args/arg_readers.h"
#include "lib/cli/values.h"

namespace kiv {

void declare_catalog(cli::Command& c) {
    add_project_args(c);
    c.arg(required(text_option("profile", "profile", "PROFILE", "The source connection to inspect")));
    c.arg(required(path_option("tables_file", "tables-file", "TABLES_FILE",
                               "JSON object with `tables` and `schemas` arrays of relation names")));
    add_output_file(c);
}

std::expected<CatalogArgs, std::string> read_catalog_args(const cli::Matches& m) {
    auto project = read_project_args(m);
    if (!project) return std::unexpected(project.error());
    auto profile = required_value(m, "profile");
    if (!profile) return std::unexpected(profile.error());
    auto tables_file = required_value(m, "tables_file");
    if (!tables_file) return std::unexpected(tables_file.error());
    return CatalogArgs{std::move(*project), *profile, *tables_file, read_output_file_args(m)};
}

CommandResult catalog_command(const CommandCall& call) {
    auto args = read_catalog_args(call.args);
    if (!args) return std::unexpected(args.error());
    return not_built(call);
}

}  // namespace kiv
