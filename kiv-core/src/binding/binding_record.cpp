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
#include "kiv-core/src/render/run_context_builder.h"
#include "kiv-core/src/run/params.h"
#include "kiv-core/src/run/run_plan.h"
#include "kiv-core/src/run/run_request.h"
#include "kiv-core/src/run/run_results.h"
#include "kiv-core/src/runs/folder_name.h"
#include "kiv-core/src/runs/legacy_migration.h"
#include "kiv-core/src/runs/prune.h"
#include "kiv-core/src/runs/run_folder_create.h"
#include "kiv-core/src/runs/run_folders.h"
#include "kiv-core/src/runs/run_id.h"
#include "kiv-core/src/runs/run_lock.h"
#include "kiv-core/src/runs/target_links.h"
#include "kiv-core/src/secrets/secret_store.h"
#include "kiv-core/src/target/target_paths.h"
#include "kiv-core/src/values/group_thousands.h"
#include "lib/arrow/type.h"
#include "lib/os/read_file.h"

namespace kiv {

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

constexpr std::string_view dry_run_id = "<run id>";

// Each entry of `over` replaces the one of its name, keeping its place, or is appended.
void lay_over(Json& base, const Json& over) {
    for (const auto& [name, value] : over.items()) base[name] = value;
}

dates::Ymd run_date_of(const RunRequest& request, const dates::Zone& zone) {
    if (request.run_date) return *request.run_date;
    auto instant = request.scheduled_at ? dates::instant_of(*request.scheduled_at) : current_instant();
    return dates::civil_from_days(local_date_in_zone(zone, std::nullopt, instant));
}

std::string binding_label(const BindingState& state) {
    const auto& set = state.binding->set.name;
    return set ? fmt::format("{} (Set {})", state.report->name, *set) : state.report->name;
}

std::string unlock_hint(const BindingState& state) {
    const auto& set = state.binding->set.name;
    return set ? fmt::format("kiv unlock {} --binding {}", state.report->name, *set)
               : fmt::format("kiv unlock {}", state.report->name);
}

bool bookkeeping(const RunRequest& request) { return !request.dry_run && !request.check; }

// A path as records show it: below the project folder when inside it, else below `other` when
// inside that, else whole; always with "/".
std::string shown_path(const fs::path& path, const fs::path& project_folder, const fs::path* other) {
    if (auto inside = path_inside(project_folder, path)) return inside->generic_string();
    if (other)
        if (auto inside = path_inside(*other, path)) return inside->generic_string();
    return path.generic_string();
}

// `2024-05-01T06:00:00Z` or with an offset, fractions allowed: the form records are written in.
bool is_rfc3339_instant(std::string_view text) {
    if (text.size() < 20 || (text[10] != 'T' && text[10] != 't')) return false;
    char last = text.back();
    if (last == 'Z' || last == 'z') return true;
    auto sign = text[text.size() - 6];
    return (sign == '+' || sign == '-') && text[text.size() - 3] == ':';
}

// The instant that dates a run: its `scheduled_at`, else its `started_at`. None when neither
// holds a text or the chosen one doesn't parse.
std::optional<std::string> recorded_instant_text(const Json& results) {
    for (const char* key : {"scheduled_at", "started_at"}) {
        auto value = results.find(key);
        if (value != results.end() && value->is_string()) return value->get<std::string>();
    }
    return std::nullopt;
}

// False only when the current run is for a strictly later instant than this one.
bool may_become_current(const BindingState& state) {
    auto current = run_dir(state.binding_folder);
    if (!current) return true;
    auto text = os::read_whole_file(*current / "run_results.json");
    if (!text) return true;
    auto results = Json::parse(*text, nullptr, false);
    if (results.is_discarded() || !results.is_object()) return true;
    auto recorded = recorded_instant_text(results);
    if (!recorded) return true;
    if (!is_rfc3339_instant(*recorded)) return true;
    auto theirs = dates::parse_datetime_string(*recorded, dates::utc_zone());
    if (!theirs) return true;
    auto ours = dates::instant_of(state.request->scheduled_at.value_or(state.started_at));
    return !(*theirs > ours);
}

// Turns an error that follows a stop into the stop's own.
RunError after_stop(RunError error, const StopToken& stop) {
    auto reason = stop.reason();
    if (!reason) return error;
    if (error.code == ErrorCode(DiagnosticCode::run_cancelled) ||
        error.code == ErrorCode(DiagnosticCode::run_timed_out))
        return error;
    bool timed_out = *reason == StopReason::timed_out;
    return RunError{fmt::format("the run {}: {}", timed_out ? "timed out" : "was cancelled", error.message),
                    timed_out ? DiagnosticCode::run_timed_out : DiagnosticCode::run_cancelled};
}

RunStatus final_status(const BindingState& state, const std::optional<RunError>& error) {
    if (!error) {
        if (state.request->check) return RunStatus::checked;
        return bookkeeping(*state.request) ? RunStatus::success : RunStatus::dry_run;
    }
    if (error->code == ErrorCode(DiagnosticCode::run_cancelled)) return RunStatus::cancelled;
    if (error->code == ErrorCode(DiagnosticCode::run_timed_out)) return RunStatus::timed_out;
    return RunStatus::error;
}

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

RunResults build_run_results(const BindingState& state, RunStatus status,
                             const std::optional<RunError>& error) {
    const Project& project = *state.project;
    const Set& set = state.binding->set;
    const RunRequest& request = *state.request;
    auto shown = [&](const fs::path& path) {
        return fs::path(shown_path(path, project.project_folder, &state.shared.target_folder));
    };

    RunResults results;
    results.run_id = state.run_id;
    results.report = state.report->name;
    results.set = set.name;
    results.binding = set.name.value_or(std::string(default_binding_name));
    results.managed = state.report->managed;
    if (state.resolved_connections) {
        results.profile = state.resolved_connections->profile;
        results.connections = distinct_connections(*state.resolved_connections);
    }
    results.target = state.target;
    results.schedule = request.schedule;
    results.schedule_vars = state.schedule_vars;
    results.vars = state.vars;
    results.run_date =
        fmt::format("{:04}-{:02}-{:02}", state.run_date.year, state.run_date.month, state.run_date.day);
    if (request.scheduled_at) results.scheduled_at = dates::timestamp_seconds(*request.scheduled_at);
    results.timezone = state.timezone;
    results.params = build_params(request, state.run_date);
    results.status = status;
    if (error) {
        results.error = error->message;
        results.error_code = error->code;
    }
    results.row_limit = request.row_limit;
    results.started_at = dates::timestamp_seconds(state.started_at);
    results.duration_ms = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - state.start)
            .count());
    for (const auto& result : state.result_sets) {
        ResultSetRecord record{result.name, result.query, result.connection, result.rows, {}};
        if (result.schema)
            for (const auto& field : result.schema->fields) record.columns.push_back(field.name);
        results.result_sets.push_back(std::move(record));
    }

    std::vector<std::string> notes;
    std::vector<Delivery> message_deliveries;
    for (std::size_t i = 0; i < state.outputs.size(); ++i) {
        const OutputState& out = state.outputs[i];
        const Output* declared = i < set.outputs.size() ? &set.outputs[i] : nullptr;
        std::vector<OutputFileRef> files;
        for (const auto& file : out.files)
            files.push_back(OutputFileRef{shown(file.path), size_or_zero(file.path), file.delivered_to});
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
        result.status = out.status ? std::string(output_status_text(*out.status))
                                   : (status == RunStatus::error ? "failed" : "kept");
        result.error = out.error;
        result.files = std::move(files);
        result.delivery = out.delivery_note;
        result.deliveries = out.deliveries;
        result.when = out.when;
        if (out.message)
            result.message = MessageRecord{mask_text_with_pieces(out.message->title).str(),
                                           mask_markdown_text(out.message->text).str()};
        results.output_results.push_back(std::move(result));
    }
    if (!notes.empty()) results.delivery = fmt::format("{}", fmt::join(notes, "; "));
    results.deliveries.insert(results.deliveries.end(), message_deliveries.begin(), message_deliveries.end());
    results.schema_drift = state.schema_drift;
    results.target_path = state.shared.target_folder;
    results.settings = project.settings;
    results.manifest_checksum = request.manifest_checksum;
    return results;
}

std::optional<RunError> lock_failure(const BindingState& state, const LockOutcome& outcome) {
    if (const auto* held = std::get_if<LockHeld>(&outcome)) {
        return RunError{
            fmt::format("{} is already running ({}); this run changed nothing. Wait for it, or if it's "
                        "gone, `{}`",
                        binding_label(state), describe_lock_holder(held->holder), unlock_hint(state)),
            DiagnosticCode::run_in_progress};
    }
    if (const auto* unreadable = std::get_if<LockUnreadable>(&outcome)) {
        return RunError{fmt::format("{} has an unreadable lock at {}; if no run is going on, `{}`",
                                    binding_label(state), unreadable->lock_path.string(), unlock_hint(state)),
                        DiagnosticCode::run_in_progress};
    }
    return std::nullopt;
}

}  // namespace

BindingState prepare_binding_dirs(const Project& project, const Report& report, const PlannedBinding& binding,
                                  const RunRequest& request, RunEventSink sink, RunShared shared,
                                  const std::vector<ScheduleDecl>& schedules) {
    BindingState state;
    state.sink = std::move(sink);
    state.project = &project;
    state.report = &report;
    state.binding = &binding;
    state.request = &request;
    state.shared = std::move(shared);

    if (request.schedule) {
        auto found = std::ranges::find(schedules, *request.schedule, &ScheduleDecl::name);
        if (found != schedules.end()) state.schedule_vars = found->vars;
    }

    BindingOrigin origin{report.name, report.timezone, binding.set.name, binding.set.locale, {}};
    for (const auto& schedule : schedules)
        origin.schedules.push_back(ScheduleZone{schedule.name, schedule.timezone});
    auto calendar = resolve_timezone(project, origin, request.timezone, request.schedule);
    dates::Zone zone = dates::utc_zone();
    if (calendar)
        zone = calendar->tz;
    else
        state.setup_error = RunError{calendar.error().message, DiagnosticCode::run_failed};
    state.timezone = zone.name;
    state.run_date = run_date_of(request, zone);

    state.base_vars = binding.set.vars;
    if (state.schedule_vars) lay_over(state.base_vars, *state.schedule_vars);
    state.vars = state.base_vars;
    for (const auto& [name, value] : request.vars) state.vars[name] = value;
    emit_binding_vars(state.sink, request.schedule, state.schedule_vars, state.vars);

    state.started_at =
        std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
    std::string set_folder = binding.set.name.value_or(std::string(default_binding_name));
    for (auto [what, name] : {std::pair{"report name", report.name}, std::pair{"Set name", set_folder}}) {
        if (auto checked = check_folder_name(what, name); !checked && !state.setup_error)
            state.setup_error = RunError{checked.error().message, DiagnosticCode::run_failed};
    }
    const fs::path& target = state.shared.target_folder;
    state.binding_folder = target / "run" / report.name / set_folder;
    state.compiled_folder = target / "compiled" / report.name / set_folder;
    state.schema_folder = target / "schema" / report.name / set_folder;
    state.run_id = bookkeeping(request) ? new_run_id(state.started_at) : std::string(dry_run_id);
    state.run_folder = runs_dir(state.binding_folder, state.run_id);
    for (const fs::path& folder : {state.run_folder, state.compiled_folder, state.schema_folder}) {
        if (state.setup_error) break;
        if (auto inside = check_inside_target(project.project_folder, target, folder); !inside)
            state.setup_error = RunError{inside.error().message, DiagnosticCode::run_failed};
    }

    state.target = project.target.name;
    state.start = std::chrono::steady_clock::now();
    state.outputs.resize(binding.set.outputs.size());
    return state;
}

BindingResult record_run(BindingState& state, const BindingPipeline& pipeline) {
    const RunRequest& request = *state.request;
    std::optional<RunLock> lock;
    if (bookkeeping(request) && !state.setup_error) {
        auto acquired = acquire_run_lock(state.binding_folder, state.run_id, state.started_at);
        if (!acquired) {
            return summarize_result_sets(
                state, RunStatus::error,
                RunError{fmt::format("can't lock {}: {}", binding_label(state), acquired.error().message),
                         DiagnosticCode::run_in_progress});
        }
        if (auto failure = lock_failure(state, *acquired))
            return summarize_result_sets(state, RunStatus::error, failure);
        lock.emplace(std::move(std::get<LockAcquired>(*acquired).lock));
        if (const auto& replaced = lock->replaced()) {
            emit_warning(state.sink,
                         fmt::format("took over the lock of {} for {}: that process is gone (it crashed or "
                                     "was killed)",
                                     describe_lock_holder(*replaced), binding_label(state)));
        }
        auto migrated = migrate_legacy_results(state.binding_folder, state.started_at);
        if (!migrated)
            emit_warning(state.sink, fmt::format("can't move the earlier run's files into runs/: {}",
                                                 migrated.error().message));
        else if (*migrated)
            emit_step(state.sink, StepLevel::debug, "Moved",
                      fmt::format("the files of the run before run folders into runs/{}/", **migrated));
        state.may_become_current = may_become_current(state);
        if (auto created = create_run_folder(*lock, state.started_at)) {
            state.run_id = lock->run_id();
            state.run_folder = *created;
            emit_event(state.sink, RunEvent{run_events::RunLog{(state.run_folder / "kiv.log").string()}});
        }
    }

    std::optional<RunError> error = state.setup_error;
    if (!error) {
        if (auto ran = pipeline(state); !ran) error = std::move(ran.error());
    }
    if (error) error = after_stop(std::move(*error), request.stop);
    auto status = final_status(state, error);

    if (lock) {
        std::error_code ignored;
        fs::create_directories(state.run_folder, ignored);
        if (auto written = write_run_results(state.run_folder, build_run_results(state, status, error));
            !written)
            emit_warning(state.sink,
                         fmt::format("can't write run_results.json: {}", written.error().message));
        if (state.may_become_current) {
            if (auto current = write_current_run(state.binding_folder, state.run_id); !current)
                emit_warning(state.sink,
                             fmt::format("can't make this run the current one: {}", current.error().message));
        } else {
            emit_warning(
                state.sink,
                fmt::format("{}: a run for a later instant is current, so this one doesn't replace it; its "
                            "files are in {}",
                            binding_label(state),
                            shown_path(state.run_folder, state.project->project_folder, nullptr)));
        }
        auto keep = request.keep_runs.value_or(state.project->flags.keep_runs);
        for (const auto& removed : prune_runs(state.binding_folder, keep))
            emit_step(state.sink, StepLevel::debug, "Removed", fmt::format("run {}", removed));
    }
    std::error_code ignored;
    fs::remove_all(spool_folder(state), ignored);
    auto result = summarize_result_sets(state, status, error);
    lock.reset();
    return result;
}

BindingResult summarize_result_sets(const BindingState& state, RunStatus status,
                                    const std::optional<RunError>& error) {
    const Set& set = state.binding->set;
    BindingResult result;
    result.report = state.report->name;
    result.set = set.name;
    result.binding = set.name.value_or(std::string(default_binding_name));
    result.status = status;
    if (error) {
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
        if (!out.destinations.empty() && out.delivery_note) notes.push_back(*out.delivery_note);
    }
    std::vector<std::string> parts;
    if (!state.result_sets.empty()) {
        std::uint64_t rows = 0;
        for (const auto& result_set : state.result_sets) rows += result_set.rows;
        auto count = state.result_sets.size();
        parts.push_back(fmt::format("{} result set{}, {} row{}", count, count == 1 ? "" : "s",
                                    group_thousands(rows), rows == 1 ? "" : "s"));
    }
    if (!names.empty()) parts.push_back(fmt::format("→ {}", fmt::join(names, ", ")));
    if (!locations.empty())
        parts.push_back(fmt::format("→ {}", fmt::join(locations, ", ")));
    else if (!state.request->row_limit && !notes.empty())
        parts.push_back(fmt::format("({})", fmt::join(notes, "; ")));
    result.summary = fmt::format("{}", fmt::join(parts, " "));
    result.schedule = state.request->schedule;
    result.schedule_vars = state.schedule_vars;
    result.vars = state.vars;
    result.timezone = state.timezone;
    result.elapsed = std::chrono::steady_clock::now() - state.start;
    return result;
}

RunOneBinding binding_runner(const Project& project, const PlanServices& services, const RunRequest& request,
                             BindingPipeline pipeline) {
    return [&project, &services, &request, pipeline = std::move(pipeline)](
               const PlannedBinding& binding, const RunEventSink& sink, const RunShared& shared) {
        auto state = prepare_binding_dirs(project, *binding.report, binding, request, sink, shared,
                                          services.schedules);
        return record_run(state, pipeline);
    };
}

}  // namespace kiv
