#pragma once
// What one Binding's run is, worked out once when it starts: the project, report, Set and request
// it belongs to, the declared schedule the run is for, the context every render of it sees (its
// zone as a zone, its run date, the instant `now` stands for), its variables, its folders and its
// run id. `make_binding_context` makes it; the record settles the run id and folder when it
// creates that folder, before the pipeline starts; from then on everything only reads it.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kiv-core/src/binding/run_error.h"
#include "kiv-core/src/dates/civil.h"
#include "kiv-core/src/dates/utc_time.h"
#include "kiv-core/src/render/run_context.h"
#include "kiv-core/src/render/var_functions.h"
#include "kiv-core/src/run/run_event_sink.h"
#include "kiv-core/src/run/run_shared.h"
#include "kiv-core/src/target/target_paths.h"

namespace kiv {

struct Project;
struct Report;
struct PlannedBinding;
struct RunRequest;
struct ScheduleDecl;

struct BindingContext {
    const Project* project = nullptr;
    const Report* report = nullptr;
    const PlannedBinding* binding = nullptr;
    const RunRequest* request = nullptr;
    // The schedule the run is for, as the project declares it; none for a run without one.
    const ScheduleDecl* schedule = nullptr;
    RunEventSink sink;
    RunShared shared;

    // What every render of the Binding knows of its run: its names, its zone with the project's
    // week settings, its run date, the instant `now` stands for, its locale.
    RunContext run;
    dates::UtcInstant started_at{};
    std::chrono::steady_clock::time_point start{};

    // The Set's vars with the schedule's laid over them; `vars` has the --var values over those,
    // which `overrides` holds as texts.
    nlohmann::ordered_json base_vars = nlohmann::ordered_json::object();
    nlohmann::ordered_json vars = nlohmann::ordered_json::object();
    VarOverrides overrides;

    std::string run_id;  // "<run id>" for a dry run or a check
    std::filesystem::path binding_folder;
    std::filesystem::path compiled_folder;
    std::filesystem::path schema_folder;
    std::filesystem::path run_folder;
    // absolute_path of the run folder, settled with it; empty for a dry run or a check.
    std::filesystem::path real_run_folder;
    // False when a run for a later instant is current; settled with the run folder.
    bool may_become_current = true;

    // Why the Binding can't run at all (a time zone or a name that can't be used); its run fails
    // with it before the pipeline starts.
    std::optional<RunError> setup_error;
};

// The schedule of that name as the project declares it; none without a name or a declaration.
const ScheduleDecl* declared_schedule(const std::vector<ScheduleDecl>& schedules,
                                      const std::optional<std::string>& name);

// Never fails and creates nothing. `schedule` is the declared schedule the run is for, looked up
// once for the whole run. The start is read from the request's clock; the run date is the
// request's, else the date in the Binding's zone of the scheduled instant, else of the start.
BindingContext make_binding_context(const Project& project, const Report& report,
                                    const PlannedBinding& binding, const RunRequest& request,
                                    RunEventSink sink, RunShared shared, const ScheduleDecl* schedule);

// The run folder with its absolute_path, for resolving the files in it.
ResolvedFolder resolved_run_folder(const BindingContext& context);

// The Binding as messages name it: "{report}" or "{report} (Set {set})".
std::string binding_label(const BindingContext& context);

// The vars of the run's schedule; none when the run is for no declared schedule.
std::optional<nlohmann::ordered_json> schedule_vars(const BindingContext& context);

dates::Ymd run_date(const BindingContext& context);
// `2024-05-01`, as records and messages write the run date.
std::string run_date_text(const BindingContext& context);

// Whether the run keeps records (the lock, its run folder, `run_results.json`, `current`): dry
// runs and checks keep none.
bool keeps_records(const RunRequest& request);

}  // namespace kiv
