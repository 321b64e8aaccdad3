/*
 * Reads the relations to inspect from a JSON request, looks them up through one connection profile
 * and turns the result into a JSON document. The arguments are read first, and a failure there
 * returns before any project work. `run_document_command` then gets the project arguments, output
 * settings and tables file, and calls back with a project and the request text.
 */
#include "kiv-cli/src/commands/catalog_command.h"

#include "kiv-cli/src/args/arg_builders.h"
#include "kiv-cli/src/args/arg_readers.h"
#include "kiv-cli/src/commands/document_command.h"
#include "kiv-core/src/catalog/list_catalogue.h"
#include "kiv-core/src/catalog/tables_file.h"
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
    // The callback holds `args` by reference, so it must not be called after this function
    // returns.
    return run_document_command(
        args->project, args->output, args->tables_file, call.console,
        [&](const Project& project, const std::string& text) -> base::Result<Json> {
            auto request = read_tables_file(text);
            // Only a request that can't be read gets this prefix; an error from the catalogue
            // lookup keeps its own message.
            if (!request) return base::fail("invalid catalogue request: " + request.error().message);
            auto catalogue = list_catalogue(project, args->profile, *request);
            if (!catalogue) return std::unexpected(std::move(catalogue.error()));
            return catalog_document_json(*catalogue);
        });
}

}  // namespace kiv
