/*
 * Runs one read-only SQL query from a file against a named profile and returns the rows as a JSON
 * document. read_query_args checks the arguments and stops at the first bad one; query_command
 * then gives run_document_command the project, output settings, SQL file and a callback. The
 * callback receives the project and the SQL text, and returns either the document or the query's
 * error.
 */
#include "kiv-cli/src/commands/query_command.h"

#include "kiv-cli/src/args/arg_builders.h"
#include "kiv-cli/src/args/arg_readers.h"
#include "kiv-cli/src/commands/document_command.h"
#include "kiv-core/src/query/read_only_query.h"
#include "lib/cli/values.h"

namespace kiv {

void declare_query(cli::Command& c) {
    add_project_args(c);
    c.arg(required(text_option("profile", "profile", "PROFILE", "The configured source connection")));
    c.arg(
        required(path_option("sql_file", "sql-file", "SQL_FILE",
                             "File containing one read-only SQL query (relative to the project directory)")));
    add_output_file(c);
    cli::Arg max_rows =
        text_option("max_rows", "max-rows", "MAX_ROWS",
                    "Maximum result rows. The result records whether more rows were available");
    // The same empty range is given to the parser in read_query_args; change both together, or the
    // two would accept different numbers.
    max_rows.check = cli::ranged_number_check({});
    c.arg(with_default(std::move(max_rows), "1000"));
}

std::expected<QueryArgs, std::string> read_query_args(const cli::Matches& m) {
    auto project = read_project_args(m);
    if (!project) return std::unexpected(project.error());
    auto profile = required_value(m, "profile");
    if (!profile) return std::unexpected(profile.error());
    auto sql_file = required_value(m, "sql_file");
    if (!sql_file) return std::unexpected(sql_file.error());
    // The fallback repeats the declared default of 1000.
    auto max_rows = cli::parse_ranged_number({}, m.value("max_rows").value_or("1000"));
    if (!max_rows) return std::unexpected(max_rows.error());
    return QueryArgs{std::move(*project), *profile, *sql_file, read_output_file_args(m), *max_rows};
}

CommandResult query_command(const CommandCall& call) {
    auto args = read_query_args(call.args);
    if (!args) return std::unexpected(args.error());
    // The callback borrows `args` by reference, so it has to run before this function returns.
    return run_document_command(args->project, args->output, args->sql_file, call.console,
                                [&](const Project& project, const std::string& sql) -> base::Result<Json> {
                                    auto rows =
                                        run_read_only_query(project, args->profile, sql, args->max_rows);
                                    if (!rows) return std::unexpected(std::move(rows.error()));
                                    return rows_document_json(*rows);
                                });
}

}  // namespace kiv
