/*
 * Collects the recorded runs of one report and prints them as a table, as JSON or as bare folder
 * paths. The masking switch is set first, then the report's folder is found, then the rows of each
 * Binding are gathered into one list, which is printed only once it is complete. Results go to
 * standard output, and errors and lock notes to standard error, so scripts can read the results
 * alone.
 */
#include "kiv-cli/src/commands/history_command.h"

#include <fmt/format.h>

#include "kiv-cli/src/args/arg_builders.h"
#include "kiv-cli/src/args/arg_readers.h"
#include "kiv-cli/src/output/console_output.h"
#include "kiv-cli/src/output/masking.h"
#include "kiv-core/src/runs/run_folders.h"
#include "kiv-core/src/runs/run_history.h"
#include "kiv-core/src/secrets/secret_store.h"
#include "kiv-core/src/target/early_project_reads.h"
#include "kiv-core/src/target/slash_path.h"
#include "lib/cli/values.h"
#include "lib/term/write.h"
#include "lib/text/fill.h"

namespace kiv {
namespace {

using Json = nlohmann::ordered_json;

// A cell of the text table: a string as it stands, anything else (a null or numeric status) empty.
std::string cell_text(const Json& value) { return value.is_string() ? value.get<std::string>() : ""; }

// Each row must hold all five keys, with `current` as a boolean: indexing a const JSON object
// needs an existing key, and `get<bool>` throws on another type. The path comes last, so it needs
// no column width.
std::string table_line(const Json& row) {
    std::string line =
        fmt::format("{} {} {} {} {}", row["current"].get<bool>() ? "*" : " ",
                    text::fill_to_characters(cell_text(row["binding"]), 10),
                    text::fill_to_characters(cell_text(row["run_id"]), 24),
                    text::fill_to_characters(cell_text(row["status"]), 12), cell_text(row["path"]));
    // Masks the finished line, so the column widths are worked out on the unmasked text.
    return mask_console_text(line);
}

// `--path` is tested first and so wins over `--output json`: the two together still print bare
// folders.
void print_rows(const HistoryArgs& args, const std::vector<Json>& rows) {
    if (args.path) {
        for (const Json& row : rows) term::write_line(1, cell_text(row["path"]));
        return;
    }
    if (args.output == OutputFormat::json) {
        term::write_line(1, to_masked_json(Json(rows), true));
        return;
    }
    for (const Json& row : rows) term::write_line(1, table_line(row));
    // The legend belongs to the text table only; in the other two forms it would disturb a script.
    term::write_line(1, "(* the current run)");
}

int run_history(const HistoryArgs& args) {
    // Records were masked when they were written; the switch only decides whether this command
    // masks again what it prints.
    set_mask_secrets(read_project_mask_secrets(args.project_dir).value_or(true));
    // A Binding that was asked for also takes part in finding the folder, so a failure here can
    // concern the Binding as well as the report.
    auto report_folder = run_root_for_binding(args.project_dir, args.target_path, args.report, args.binding);
    if (!report_folder) {
        term::write_text(2, fmt::format("error: {}\n", report_folder.error().message));
        return 2;
    }
    // A Binding named by the user is taken as it stands; otherwise the report's folder tells which
    // ones there are.
    const std::vector<std::string> bindings =
        args.binding ? std::vector<std::string>{*args.binding} : history_bindings(*report_folder);
    std::vector<Json> rows;
    for (const std::string& binding : bindings) {
        BindingHistory history =
            binding_history(args.project_dir, args.report, *report_folder, binding, args.latest);
        // Moves only the rows out, so `history.holder` can still be read below.
        for (Json& row : history.rows) rows.push_back(std::move(row));
        // The lock note is printed even for a Binding without any runs, and it doesn't change the
        // exit code.
        if (history.holder) {
            term::write_text(2, fmt::format("note: {} {} is locked by {}\n", args.report, binding,
                                            describe_lock_holder(*history.holder)));
        }
    }
    // Checked after all Bindings, so a single Binding without runs is no error as long as another
    // has some. Exit code 1 tells "no runs" apart from the 2 of a folder that couldn't be found.
    if (rows.empty()) {
        std::string which = args.binding ? fmt::format(" (Binding `{}`)", *args.binding) : "";
        term::write_text(2, fmt::format("error: no runs of `{}`{} in {}\n", args.report, which,
                                        relative_slash_path(args.project_dir, *report_folder)));
        return 1;
    }
    print_rows(args, rows);
    return 0;
}

}  // namespace

void declare_history(cli::Command& c) {
    c.arg(required_positional("report", "REPORT", "The report"));
    c.arg(text_option("binding", "binding", "BINDING",
                      "Only this Binding: a Set's name, or `default` for a report without Sets"));
    c.arg(cli::flag("latest", "latest", "Only the current run (the latest that finished) of each Binding"));
    c.arg(
        cli::flag("path", "path",
                  "Print only the runs' folders, one per line (with --latest: where the latest files are)"));
    c.arg(with_default(enum_option("output", "output", "OUTPUT", "`text` for people, `json` for scripts",
                                   output_format_values()),
                       "text"));
    c.arg(project_dir_option(project_dir_help));
    c.arg(text_option("target_path", "target-path", "PATH", target_path_help));
}

std::expected<HistoryArgs, std::string> read_history_args(const cli::Matches& m) {
    auto report = required_value(m, "report");
    if (!report) return std::unexpected(report.error());
    auto project_dir = required_value(m, "project_dir");
    if (!project_dir) return std::unexpected(project_dir.error());
    // Filled by position, so the order must follow the fields of `HistoryArgs`. `latest` and
    // `path` are neighbouring booleans, and swapping them would still compile.
    return HistoryArgs{
        *report,      m.value("binding"),    m.flag("latest"), m.flag("path"), read_output_format(m),
        *project_dir, m.value("target_path")};
}

CommandResult history_command(const CommandCall& call) {
    auto args = read_history_args(call.args);
    if (!args) return std::unexpected(args.error());
    return run_history(*args);
}

}  // namespace kiv
