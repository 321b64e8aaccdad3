/*
 * Carries one Binding from its context to its BindingResult, wrapping the pipeline in the steps
 * that leave a record on disk. record_run sets the order: lock_run settles the run's id and folder
 * in the context, the pipeline fills a BindingState, after_stop and final_status turn an error
 * into a status, and keep_record writes the outcome. The state refers to the context instead of
 * copying it, so later steps read what lock_run put there. Holding a lock is what decides whether
 * the run is recorded; the returned summary is built either way.
 */
#include "kiv-core/src/binding/binding_record.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "kiv-core/src/dates/instant.h"
#include "kiv-core/src/dates/parse.h"
#include "kiv-core/src/project/project.h"
#include "kiv-core/src/project/report.h"
#include "kiv-core/src/run/params.h"
#include "kiv-core/src/run/run_plan.h"
#include "kiv-core/src/run/run_request.h"
#include "kiv-core/src/run/run_results.h"
#include "kiv-core/src/runs/legacy_migration.h"
#include "kiv-core/src/runs/prune.h"
#include "kiv-core/src/runs/run_folder_create.h"
#include "kiv-core/src/runs/run_folders.h"
#include "kiv-core/src/runs/run_lock.h"
#include "kiv-core/src/runs/spool_removal.h"
#include "kiv-core/src/secrets/secret_store.h"
#include "kiv-core/src/target/target_paths.h"
#include "kiv-core/src/values/group_thousands.h"
#include "lib/arrow/type.h"
#include "lib/os/read_file.h"

namespace kiv {

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// A Set without a name is reached by the report's name alone, so `--binding` is added only for a
// named one.
std::string unlock_hint(const BindingContext& context) {
    const auto& set = context.binding->set.name;
    return set ? fmt::format("kiv unlock {} --binding {}", context.report->name, *set)
               : fmt::format("kiv unlock {}", context.report->name);
}

// A path as records show it: below the project folder when inside it, else below `other` when
// inside that, else whole; always with "/".
std::string shown_path(const fs::path& path, const ResolvedFolder& project_folder,
                       const ResolvedFolder* other) {
    // The project folder is tried first, so a target folder that lies inside the project still
    // gives paths relative to the project.
    if (auto inside = path_inside(project_folder, path)) return inside->generic_string();
    if (other)
        if (auto inside = path_inside(*other, path)) return inside->generic_string();
    return path.generic_string();
}

// `2024-05-01T06:00:00Z` or with an offset, fractions allowed: the form records are written in.
bool is_rfc3339_instant(std::string_view text) {
    // Twenty characters is the length of `2024-05-01T06:00:00Z`, the shortest form accepted; the
    // test also keeps the fixed positions read below inside the text. Only the shape is checked
    // here, the digits are left to the date parser.
    if (text.size() < 20 || (text[10] != 'T' && text[10] != 't')) return false;
    char last = text.back();
    if (last == 'Z' || last == 'z') return true;
    // An offset such as `+02:00` takes the last six characters: the sign stands sixth from the end
    // and the colon third from the end.
    auto sign = text[text.size() - 6];
    return (sign == '+' || sign == '-') && text[text.size() - 3] == ':';
}

// The instant that dates a run: its `scheduled_at`, else its `started_at`. None when neither
// holds a text or the chosen one doesn't parse.
std::optional<std::string> recorded_instant_text(const Json& results) {
    // The order of the keys matters: a run made late for an earlier schedule counts as that
    // earlier instant, not as the time it started. A key that is absent, null or not a string
    // falls through to the next one.
    for (const char* key : {"scheduled_at", "started_at"}) {
        auto value = results.find(key);
        if (value != results.end() && value->is_string()) return value->get<std::string>();
    }
    return std::nullopt;
}

// False only when the current run is for a strictly later instant than this one.
bool may_become_current(const BindingContext& context) {
    // Compares the instant in the current run's `run_results.json` with this run's. Wherever no
    // comparison is possible (no current run, no readable record, no usable instant) the answer is
    // true, so a damaged record can't keep later runs from becoming current.
    auto current = run_dir(context.binding_folder);
    if (!current) return true;
    auto text = os::read_whole_file(*current / "run_results.json");
    if (!text) return true;
    // With exceptions turned off, broken JSON comes back as a discarded value, which the next line
    // tests for.
    auto results = Json::parse(*text, nullptr, false);
    if (results.is_discarded() || !results.is_object()) return true;
    auto recorded = recorded_instant_text(results);
    if (!recorded) return true;
    if (!is_rfc3339_instant(*recorded)) return true;
    auto theirs = dates::parse_datetime_string(*recorded, dates::utc_zone());
    if (!theirs) return true;
    // The same preference as in recorded_instant_text, the scheduled instant before the start, so
    // both sides of the comparison mean the same thing.
    auto ours = dates::instant_of(context.request->scheduled_at.value_or(context.started_at));
    // Equal instants give true, so a rerun for the same schedule replaces the earlier one. With a
    // current run for 06:00, a run for 05:00 gets false, and one for 06:00 or 07:00 gets true.
    return !(*theirs > ours);
}

// Turns an error that follows a stop into the stop's own.
RunError after_stop(RunError error, const StopToken& stop) {
    // Work that is interrupted by a stop often fails with an error of its own, such as a broken
    // query. Giving it the stop's code lets final_status report a cancelled or timed-out run
    // instead of a plain error. Without a stop the error passes unchanged.
    auto reason = stop.reason();
    if (!reason) return error;
    // An error that already carries a stop's code keeps its message, which would otherwise get the
    // prefix a second time.
    if (error.code == ErrorCode(DiagnosticCode::run_cancelled) ||
        error.code == ErrorCode(DiagnosticCode::run_timed_out))
        return error;
    bool timed_out = *reason == StopReason::timed_out;
    // The first message is kept as the tail: "query failed" becomes "the run timed out: query
    // failed".
    return RunError{fmt::format("the run {}: {}", timed_out ? "timed out" : "was cancelled", error.message),
                    timed_out ? DiagnosticCode::run_timed_out : DiagnosticCode::run_cancelled};
}

// Expects an error that has been through after_stop, since cancelled and timed-out runs are told
// apart by the error's code alone.
RunStatus final_status(const RunRequest& request, const std::optional<RunError>& error) {
    if (!error) {
        // A check is tested before keeps_records, so it is reported as checked whatever that says.
        if (request.check) return RunStatus::checked;
        return keeps_records(request) ? RunStatus::success : RunStatus::dry_run;
    }
    if (error->code == ErrorCode(DiagnosticCode::run_cancelled)) return RunStatus::cancelled;
    if (error->code == ErrorCode(DiagnosticCode::run_timed_out)) return RunStatus::timed_out;
    return RunStatus::error;
}

// The error_code overload doesn't throw for a file that is gone or unreadable. On failure it
// returns the largest value of its type, so the error has to be tested and turned into 0.
std::uint64_t size_or_zero(const fs::path& path) {
    std::error_code error;
    auto size = fs::file_size(path, error);
    return error ? 0 : size;
}

// The queries' connections in query order, each once; undecided ones left out.
std::vector<std::string> distinct_connections(const ResolvedConnections& connections) {
    std::vector<std::string> names;
    for (const auto& query : connections.queries)
        if (query.connection && std::ranges::find(names, *query.connection) == names.end())
            names.push_back(*query.connection);
    return names;
}

// Names come in the order the Set declares its queries, not in the order the output lists them. An
// output without a list takes every tab query; one with an empty list takes none.
std::vector<std::string> tab_queries_of(const Set& set, const Output& output) {
    std::vector<std::string> names;
    for (const auto& query : set.queries) {
        if (!query.tab) continue;
        if (output.queries && std::ranges::find(*output.queries, query.name) == output.queries->end())
            continue;
        names.push_back(query.name);
    }
    return names;
}

// Gathers the full record from the context, the request and however far the state has come. It
// also serves runs that failed early, so anything the pipeline may not have reached is tested
// before it is read.
RunResults build_run_results(const BindingState& state, RunStatus status,
                             const std::optional<RunError>& error) {
    const BindingContext& context = state.context;
    const Project& project = *context.project;
    const Set& set = context.binding->set;
    const RunRequest& request = *context.request;
    const ResolvedFolder target{context.shared.target_folder, context.shared.real_target_folder};
    // Output files inside the project are recorded relative to it, those elsewhere in the target
    // folder relative to that.
    auto shown = [&](const fs::path& path) {
        return fs::path(shown_path(path, project_folder_of(project), &target));
    };

    RunResults results;
    results.run_id = context.run_id;
    results.report = context.report->name;
    results.set = set.name;
    results.binding = set.name.value_or(std::string(default_binding_name));
    results.managed = context.report->managed;
    // Missing when the pipeline ended before it decided the connections; profile and connections
    // then keep their defaults.
    if (state.resolved_connections) {
        results.profile = state.resolved_connections->profile;
        results.connections = distinct_connections(*state.resolved_connections);
    }
    results.target = context.run.target;
    results.schedule = request.schedule;
    results.schedule_vars = schedule_vars(context);
    results.vars = context.vars;
    results.run_date = run_date_text(context);
    if (request.scheduled_at) results.scheduled_at = dates::timestamp_seconds(*request.scheduled_at);
    results.timezone = context.run.calendar.tz.name;
    results.params = build_params(request, run_date(context));
    results.status = status;
    if (error) {
        results.error = error->message;
        results.error_code = error->code;
    }
    results.row_limit = request.row_limit;
    results.started_at = dates::timestamp_seconds(context.started_at);
    // The steady clock is used for the length because it isn't moved by changes to the system
    // time, unlike the clock that dates `started_at`.
    results.duration_ms = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                         std::chrono::steady_clock::now() - context.start)
                                                         .count());
    for (const auto& result : state.result_sets) {
        // Without a schema the record still names the result set and its rows, with an empty list
        // of columns.
        ResultSetRecord record{result.name, result.query, result.connection, result.rows, {}};
        if (result.schema)
            for (const auto& field : result.schema->fields) record.columns.push_back(field.name);
        results.result_sets.push_back(std::move(record));
    }

    std::vector<std::string> notes;
    // Deliveries of message outputs are held back here and appended after the loop, so they follow
    // those of the other outputs. With a message declared first and a workbook second, the
    // workbook's deliveries still come first.
    std::vector<Delivery> message_deliveries;
    for (std::size_t i = 0; i < state.outputs.size(); ++i) {
        const OutputState& out = state.outputs[i];
        // State and declaration are paired by position. A state entry past the declared outputs
        // still adds its files, note and deliveries to the run's totals, but gets no OutputResult.
        const Output* declared = i < set.outputs.size() ? &set.outputs[i] : nullptr;
        std::vector<OutputFileRef> files;
        for (const auto& file : out.files)
            files.push_back(OutputFileRef{shown(file.path), size_or_zero(file.path), file.delivered_to});
        // This copy has to come before `files` is moved into the OutputResult below; after the
        // move the list could no longer be relied on.
        for (const auto& file : files)
            results.outputs.push_back(OutputFile{file, declared ? declared->name : std::nullopt});
        if (out.delivery_note) notes.push_back(*out.delivery_note);
        bool is_message = declared && declared->format == "message";
        auto& deliveries = is_message ? message_deliveries : results.deliveries;
        deliveries.insert(deliveries.end(), out.deliveries.begin(), out.deliveries.end());
        if (!declared) continue;

        OutputResult result;
        result.name = declared->name;
        result.format = declared->format;
        result.queries = tab_queries_of(set, *declared);
        // A status set by the output's own step wins. Otherwise "failed" is used only when the
        // run's status is error, and "kept" for any other status.
        result.status = out.status ? std::string(output_status_text(*out.status))
                                   : (status == RunStatus::error ? "failed" : "kept");
        result.error = out.error;
        result.files = std::move(files);
        result.delivery = out.delivery_note;
        result.deliveries = out.deliveries;
        result.when = out.when;
        // The record holds the message as text with its secrets masked: the title as plain pieces,
        // the body as Markdown.
        if (out.message)
            result.message = MessageRecord{mask_text_with_pieces(out.message->title).str(),
                                           mask_markdown_text(out.message->text).str()};
        results.output_results.push_back(std::move(result));
    }
    if (!notes.empty()) results.delivery = fmt::format("{}", fmt::join(notes, "; "));
    results.deliveries.insert(results.deliveries.end(), message_deliveries.begin(), message_deliveries.end());
    results.schema_drift = state.schema_drift;
    results.target_path = context.shared.target_folder;
    results.settings = project.settings;
    results.manifest_checksum = request.manifest_checksum;
    return results;
}

// Turns the two refused outcomes into an error that tells the user how to unlock. None means that
// lock_run may take the LockAcquired alternative out of the outcome.
std::optional<RunError> lock_failure(const BindingContext& context, const LockOutcome& outcome) {
    if (const auto* held = std::get_if<LockHeld>(&outcome)) {
        return RunError{
            fmt::format("{} is already running ({}); this run changed nothing. Wait for it, or if it's "
                        "gone, `{}`",
                        binding_label(context), describe_lock_holder(held->holder), unlock_hint(context)),
            DiagnosticCode::run_in_progress};
    }
    if (const auto* unreadable = std::get_if<LockUnreadable>(&outcome)) {
        return RunError{
            fmt::format("{} has an unreadable lock at {}; if no run is going on, `{}`",
                        binding_label(context), unreadable->lock_path.string(), unlock_hint(context)),
            DiagnosticCode::run_in_progress};
    }
    return std::nullopt;
}

// The lock taken, earlier files moved into runs/ and the run folder created, whose id and path
// the context then holds. None when the lock can't be had: the result says why.
std::expected<RunLock, BindingResult> lock_run(BindingContext& context) {
    // No pipeline has run at this point, so the refusal is summarized from a fresh state with no
    // result sets and no files.
    auto failed = [&](RunError error) {
        return std::unexpected(summarize_result_sets(initial_state(context), RunStatus::error, error));
    };
    auto acquired = acquire_run_lock(context.binding_folder, context.run_id, context.started_at);
    if (!acquired)
        return failed(
            RunError{fmt::format("can't lock {}: {}", binding_label(context), acquired.error().message),
                     DiagnosticCode::run_in_progress});
    // Must come before the std::get below, which throws when the outcome holds another
    // alternative.
    if (auto failure = lock_failure(context, *acquired)) return failed(std::move(*failure));
    RunLock lock = std::move(std::get<LockAcquired>(*acquired).lock);
    // A lock left by a dead process doesn't stop the run, but taking it over is reported because
    // the earlier run ended without finishing its work.
    if (const auto& replaced = lock.replaced()) {
        emit_warning(context.sink,
                     fmt::format("took over the lock of {} for {}: that process is gone (it crashed or "
                                 "was killed)",
                                 describe_lock_holder(*replaced), binding_label(context)));
    }
    // Holding the lock, this run is the Binding's only one: spools left in other run folders are
    // of runs that were killed.
    remove_ended_spools(context.binding_folder);
    // There are two layers: an error only gives a warning and the run goes on, an empty value
    // means there was nothing to move, and a value names the folder the files went to.
    auto migrated = migrate_legacy_results(context.binding_folder, context.started_at);
    if (!migrated)
        emit_warning(context.sink, fmt::format("can't move the earlier run's files into runs/: {}",
                                               migrated.error().message));
    else if (*migrated)
        emit_step(context.sink, StepLevel::debug, "Moved",
                  fmt::format("the files of the run before run folders into runs/{}/", **migrated));
    // Decided while the lock is held and kept in the context, where keep_record reads it after the
    // pipeline has ended.
    context.may_become_current = may_become_current(context);
    if (auto created = create_run_folder(lock, context.started_at)) {
        // The id is read back from the lock because it is settled only when the folder is created,
        // and may differ from the one the lock was asked for with.
        context.run_id = lock.run_id();
        context.run_folder = *created;
        context.real_run_folder =
            absolute_path(ResolvedFolder{context.shared.target_folder, context.shared.real_target_folder},
                          context.run_folder);
        // Sent only now, since the log's path depends on the run folder just settled.
        emit_event(context.sink, RunEvent{run_events::RunLog{(context.run_folder / "kiv.log").string()}});
    }
    return lock;
}

// `run_results.json` written, `current` moved to this run when it may be, old runs pruned.
void keep_record(const BindingState& state, RunStatus status, const std::optional<RunError>& error) {
    // Runs for every status, failures included, so a failed run can become the current one too.
    // Trouble in here is sent as a warning and changes neither the status nor the error.
    const BindingContext& context = state.context;
    std::error_code ignored;
    // An existing folder is no error here, so this matters only when the run folder isn't there
    // yet.
    fs::create_directories(context.run_folder, ignored);
    // Written before `current` moves, so whoever follows `current` finds the record in place
    // unless this write failed.
    if (auto written = write_run_results(context.run_folder, build_run_results(state, status, error));
        !written)
        emit_warning(context.sink, fmt::format("can't write run_results.json: {}", written.error().message));
    if (context.may_become_current) {
        if (auto current = write_current_run(context.binding_folder, context.run_id); !current)
            emit_warning(context.sink,
                         fmt::format("can't make this run the current one: {}", current.error().message));
    } else {
        emit_warning(
            context.sink,
            fmt::format("{}: a run for a later instant is current, so this one doesn't replace it; its "
                        "files are in {}",
                        binding_label(context),
                        shown_path(context.run_folder, project_folder_of(*context.project), nullptr)));
    }
    // The request's number wins over the project's. Pruning comes last, when this run's record and
    // `current` are already settled.
    auto keep = context.request->keep_runs.value_or(context.project->flags.keep_runs);
    for (const auto& removed : prune_runs(context.binding_folder, keep))
        emit_step(context.sink, StepLevel::debug, "Removed", fmt::format("run {}", removed));
}

}  // namespace

// The optional lock doubles as the mark of a recorded run: it stays empty for dry runs, checks and
// contexts with a setup error, and everything that writes the record hangs on it.
BindingResult record_run(BindingContext& context, const BindingPipeline& pipeline) {
    const RunRequest& request = *context.request;
    std::optional<RunLock> lock;
    if (keeps_records(request) && !context.setup_error) {
        auto locked = lock_run(context);
        // Without the lock the pipeline doesn't run and no record is written; the result already
        // holds the reason.
        if (!locked) return std::move(locked.error());
        lock.emplace(std::move(*locked));
    }

    BindingState state = initial_state(context);
    std::optional<RunError> error = context.setup_error;
    if (!error) {
        // A failed pipeline leaves in the state what it had done so far, and both the record and
        // the summary include that part.
        if (auto ran = pipeline(state); !ran) error = std::move(ran.error());
    }
    // Has to precede final_status, which recognizes a stop only by the code set here.
    if (error) error = after_stop(std::move(*error), request.stop);
    auto status = final_status(request, error);

    // Only a run that keeps records makes a spool, in its own run folder.
    if (lock) {
        keep_record(state, status, error);
        std::error_code ignored;
        // Done while the lock is still held. A folder that was never made is not an error for
        // remove_all.
        fs::remove_all(spool_folder(state), ignored);
    }
    auto result = summarize_result_sets(state, status, error);
    // Released last: the next run of this Binding removes spools it finds in other run folders and
    // compares itself with `current`, so it must not start while this one is still writing them.
    lock.reset();
    return result;
}

// Makes the short result shown for a Binding, as opposed to the full record of build_run_results.
// It needs neither lock nor run folder, so it serves dry runs and refused runs as well.
BindingResult summarize_result_sets(const BindingState& state, RunStatus status,
                                    const std::optional<RunError>& error) {
    const BindingContext& context = state.context;
    const Set& set = context.binding->set;
    BindingResult result;
    result.report = context.report->name;
    result.set = set.name;
    result.binding = set.name.value_or(std::string(default_binding_name));
    result.status = status;
    if (error) {
        // Error texts can quote secrets, for instance from a connection, so the message is masked
        // before it leaves in the result.
        result.error = mask_text(error->message).str();
        result.error_code = error->code;
    }
    std::vector<std::string> names;
    std::vector<std::string> locations;
    std::vector<std::string> notes;
    for (const auto& out : state.outputs) {
        for (const auto& file : out.files) {
            result.files.push_back(file.path);
            names.push_back(file.path.filename().string());
        }
        for (const auto& delivery : out.deliveries)
            if (delivery.location) locations.push_back(*delivery.location);
        // A note counts here only for an output that has resolved destinations.
        if (!out.destinations.empty() && out.delivery_note) notes.push_back(*out.delivery_note);
    }
    std::vector<std::string> parts;
    if (!state.result_sets.empty()) {
        std::uint64_t rows = 0;
        for (const auto& result_set : state.result_sets) rows += result_set.rows;
        auto count = state.result_sets.size();
        // Two result sets of 3 and 4 rows written to a.xlsx give "2 result sets, 7 rows → a.xlsx";
        // a single one with one row gives "1 result set, 1 row".
        parts.push_back(fmt::format("{} result set{}, {} row{}", count, count == 1 ? "" : "s",
                                    group_thousands(rows), rows == 1 ? "" : "s"));
    }
    if (!names.empty()) parts.push_back(fmt::format("→ {}", fmt::join(names, ", ")));
    // Locations that were reached take precedence. The notes stand in for them only when there are
    // none, and not for a run with a row limit.
    if (!locations.empty())
        parts.push_back(fmt::format("→ {}", fmt::join(locations, ", ")));
    else if (!context.request->row_limit && !notes.empty())
        parts.push_back(fmt::format("({})", fmt::join(notes, "; ")));
    result.summary = fmt::format("{}", fmt::join(parts, " "));
    result.schedule = context.request->schedule;
    result.schedule_vars = schedule_vars(context);
    result.vars = context.vars;
    result.timezone = context.run.calendar.tz.name;
    result.elapsed = std::chrono::steady_clock::now() - context.start;
    return result;
}

// The returned callable keeps references to the project and the request, and the pointer to the
// schedule, so these must outlive it. The services are used only here, for looking up the schedule
// once for all Bindings.
RunOneBinding binding_runner(const Project& project, const PlanServices& services, const RunRequest& request,
                             BindingPipeline pipeline) {
    const ScheduleDecl* schedule = declared_schedule(services.schedules, request.schedule);
    return [&project, &request, schedule, pipeline = std::move(pipeline)](
               const PlannedBinding& binding, const RunEventSink& sink, const RunShared& shared) {
        // The context lives on the stack of this call, which is long enough: the state that refers
        // to it is made and dropped inside record_run.
        BindingContext context =
            make_binding_context(project, *binding.report, binding, request, sink, shared, schedule);
        return record_run(context, pipeline);
    };
}

}  // namespace kiv
