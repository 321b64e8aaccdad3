/*
 * Lists when a project's schedules fire within a window, as a text table or a JSON document. The
 * arguments are read first, then list_schedule_occurrences settles the window, loads the project,
 * switches masking to the project's choice and asks for the listing. Results go to standard
 * output, errors and the text view's warnings to standard error. The masking switch is shared
 * program state, so it has to be set before the listing is written.
 */
#include "kiv-cli/src/commands/schedule_ls_command.h"

#include <chrono>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include "kiv-cli/src/args/arg_builders.h"
#include "kiv-cli/src/args/arg_readers.h"
#include "kiv-cli/src/commands/schedule_table.h"
#include "kiv-cli/src/commands/schedule_window.h"
#include "kiv-core/src/config/diagnostics.h"
#include "kiv-core/src/dates/utc_time.h"
#include "kiv-core/src/load/load_project.h"
#include "kiv-core/src/schedules/schedule_document_writer.h"
#include "kiv-core/src/schedules/schedule_listing.h"
#include "kiv-core/src/secrets/secret_store.h"
#include "lib/cli/values.h"
#include "lib/term/write.h"

namespace kiv {

namespace {

// Text output stays short unless asked otherwise; orchestrators get every firing.
constexpr std::uint64_t text_firings_per_schedule = 5;

// Every text that leaves the program is masked, standard error's too.
void write_masked(int fd, std::string_view text) { term::write_text(fd, mask_text(text).str()); }

// For messages without a prefix of their own; diagnostics are already formatted and go straight to
// write_masked.
void write_error(std::string_view message) { write_masked(2, fmt::format("error: {}\n", message)); }

// What masking replaces now: the store's values, or none while masking is off.
std::vector<std::string> masked_values() {
    // An empty list makes the JSON writer replace nothing, which is how switched-off masking
    // reaches it.
    if (!secret_store().mask_secrets()) return {};
    return secret_store().snapshot()->values;
}

// The cast fixes the unit at nanoseconds, since the system clock's own tick differs between
// platforms.
dates::Instant now() {
    return dates::instant_of(
        std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now()));
}

// Listing reads only the schedules: errors that concern nothing but the connection profiles
// don't stop it.
bool blocks_listing(const Diagnostic& diagnostic, const Project* project) {
    // Warnings and other lesser findings neither stop the listing nor get printed.
    if (diagnostic.severity != Severity::error) return false;
    if (diagnostic.code == DiagnosticCode::profiles_missing ||
        diagnostic.code == DiagnosticCode::unknown_profile)
        return false;
    // Any other error located in the profiles file is passed over as well. The file's path comes
    // from the project, so without a project such an error still blocks.
    if (project && diagnostic.file && *diagnostic.file == std::filesystem::path(project->profiles.file))
        return false;
    return true;
}

// The project, or none once its blocking errors have been written.
std::optional<Project> load_schedules_project(const ScheduleLsArgs& args) {
    LoadOptions options;
    options.profiles_dir = args.profiles_dir;
    LoadResult loaded = load_project_with_target(args.project_dir, std::move(options));
    // Points into loaded, so the project may be moved out only at the return, after the last use
    // of this pointer.
    const Project* project = loaded.project ? &*loaded.project : nullptr;
    std::string blocking;
    for (const Diagnostic* diagnostic : sorted_diagnostics(loaded.diagnostics))
        if (blocks_listing(*diagnostic, project)) blocking += diagnostic_text(*diagnostic) + "\n";
    // A missing project fails even when no diagnostic blocks, so the move below always has a
    // project to take.
    if (!blocking.empty() || !project) {
        write_masked(2, blocking + "error: the project has errors; fix them first (see `kiv validate`)\n");
        return std::nullopt;
    }
    return std::move(loaded.project);
}

OccurrenceRequest occurrence_request(const ScheduleLsArgs& args, const OccurrenceWindow& window) {
    OccurrenceRequest request;
    request.names = args.schedule;
    // Several selectors become one text separated by spaces: `-s sales -s tag:daily` gives "sales
    // tag:daily". With none given the selector stays unset.
    if (!args.select.empty()) request.selector = fmt::format("{}", fmt::join(args.select, " "));
    request.from = window.from;
    request.to = window.to;
    request.split = args.split;
    request.limit = args.limit;
    // A limit from the user wins in both formats. Without one, text gets 5 firings per schedule
    // and JSON stays unlimited.
    if (!request.limit && args.output == OutputFormat::text) request.limit = text_firings_per_schedule;
    return request;
}

}  // namespace

void declare_schedule_ls(cli::Command& c) {
    cli::Arg schedule = text_option("schedule", "schedule", "NAME", "Only this schedule (repeatable)");
    schedule.repeatable = true;
    c.arg(std::move(schedule));
    c.arg(list_option("select", 's', "select", "SELECTOR",
                      "Only schedules that run one of these reports: report names, `tag:<tag>`, folder "
                      "names or dotted folder paths, as on `kiv run`"));
    c.arg(text_option("from", "from", "WHEN",
                      "Start of the window: a date (00:00 UTC) or an RFC 3339 date-time (default: now, to "
                      "the minute). May be in the past"));
    c.arg(text_option(
        "to", "to", "WHEN",
        "End of the window, exclusive (default: 35 days after --from; at most 366 days after it)"));
    cli::Arg limit = text_option("limit", "limit", "N",
                                 "At most this many firings per schedule (text output defaults to 5)");
    // Refuses `--limit 0`. The reader below parses with the same lower bound, and the two must
    // stay alike.
    limit.check = cli::ranged_number_check({.lower = {cli::BoundKind::included, 1}});
    c.arg(std::move(limit));
    c.arg(cli::flag("split", "split", "One occurrence per report and Set instead of one per firing"));
    c.arg(with_default(enum_option("output", "output", "OUTPUT",
                                   "`text` for people, `json` for tools (the versioned schedule document)",
                                   output_format_values()),
                       "text"));
    c.arg(project_dir_option(project_dir_help));
    c.arg(path_option(
        "profiles_dir", "profiles-dir", "PROFILES_DIR",
        "Directory holding profiles.yml (not needed; accepted as on the other project commands)"));
}

// Fails on a missing project folder or a limit that can't be read. The window's bounds stay text
// here, since their defaults need the current time.
std::expected<ScheduleLsArgs, std::string> read_schedule_ls_args(const cli::Matches& m) {
    auto project_dir = required_value(m, "project_dir");
    if (!project_dir) return std::unexpected(project_dir.error());
    ScheduleLsArgs args;
    args.schedule = m.values("schedule");
    args.select = m.values("select");
    args.from = m.value("from");
    args.to = m.value("to");
    if (auto text = m.value("limit")) {
        auto limit = cli::parse_ranged_number({.lower = {cli::BoundKind::included, 1}}, *text);
        if (!limit) return std::unexpected(limit.error());
        args.limit = *limit;
    }
    args.split = m.flag("split");
    args.output = read_output_format(m);
    args.project_dir = *project_dir;
    args.profiles_dir = optional_path(m, "profiles_dir");
    return args;
}

int list_schedule_occurrences(const ScheduleLsArgs& args) {
    // Done before the project is loaded, so a mistyped date is reported without that work. The
    // clock is read once, and both default bounds follow from that reading.
    auto window = read_occurrence_window(args.from, args.to, now());
    if (!window) {
        write_error(window.error().message);
        return 2;
    }
    std::optional<Project> project = load_schedules_project(args);
    if (!project) return 2;
    // From here on the project decides about masking. This must come before masked_values is
    // called, which reads the switch.
    set_mask_secrets(project->mask_secrets);
    auto listing = list_schedules(*project, occurrence_request(args, *window));
    if (!listing) {
        write_error(listing.error().message);
        return 1;
    }
    // The writer is handed the values to mask, so its text is written without going through
    // write_masked. Problems get no separate lines on standard error in this format.
    if (args.output == OutputFormat::json) {
        write_schedule_document(*listing, masked_values(),
                                [](std::string_view text) { term::write_text(1, text); });
        return 0;
    }
    // The table and the warnings go to different streams, so a pipe receives the table without the
    // warnings.
    write_masked(1, schedule_table_text(*listing));
    write_masked(2, schedule_problem_lines(*listing));
    return 0;
}

CommandResult schedule_ls_command(const CommandCall& call) {
    auto args = read_schedule_ls_args(call.args);
    if (!args) return std::unexpected(args.error());
    return list_schedule_occurrences(*args);
}

}  // namespace kiv
