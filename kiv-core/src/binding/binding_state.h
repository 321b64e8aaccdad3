#pragma once
// The one record of a Binding run that its preparation, its pipeline, its steps and its
// bookkeeping share. Made by `prepare_binding_dirs`; it belongs to the Binding's thread.

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kiv-core/src/binding/output_state.h"
#include "kiv-core/src/binding/result_set.h"
#include "kiv-core/src/binding/run_error.h"
#include "kiv-core/src/dates/civil.h"
#include "kiv-core/src/dates/utc_time.h"
#include "kiv-core/src/render/render_connections.h"
#include "kiv-core/src/run/plan_services.h"
#include "kiv-core/src/run/run_event_sink.h"
#include "kiv-core/src/run/run_shared.h"

namespace kiv {

struct Project;
struct Report;
struct PlannedBinding;
struct RunRequest;
struct ConnectionPool;
class Renderer;
struct MacroSetup;
struct SchemaSnapshot;

struct BindingState {
    RunEventSink sink;
    const Project* project = nullptr;
    const Report* report = nullptr;
    const PlannedBinding* binding = nullptr;
    const RunRequest* request = nullptr;
    RunShared shared;

    std::string run_id;  // "<run id>" for a dry run or a check
    std::filesystem::path binding_folder;
    std::filesystem::path compiled_folder;
    std::filesystem::path schema_folder;
    std::filesystem::path run_folder;

    std::string target;
    nlohmann::ordered_json base_vars = nlohmann::ordered_json::object();
    nlohmann::ordered_json vars = nlohmann::ordered_json::object();
    std::optional<nlohmann::ordered_json> schedule_vars;
    std::string timezone;  // IANA name
    dates::Ymd run_date{};
    dates::UtcInstant started_at{};
    std::chrono::steady_clock::time_point start{};

    // Why the Binding can't run at all (a time zone or a name that can't be used); its run fails
    // with it before the pipeline starts.
    std::optional<RunError> setup_error;

    std::vector<OutputState> outputs;  // one per planned output, in declaration order
    std::vector<SpooledResultSet> result_sets;
    bool may_become_current = true;

    std::optional<ResolvedConnections> resolved_connections;
    std::shared_ptr<ConnectionPool> pool;
    std::map<std::optional<std::string>, std::shared_ptr<Renderer>> renderers;
    // The run's macro files, read once for all its Bindings; none: each Renderer reads them.
    std::shared_ptr<const MacroSetup> macros;
    std::vector<std::string> schema_drift;
    std::shared_ptr<SchemaSnapshot> pending_snapshot;

    // The Binding's template environment for no connection (`binding_renderer`), with which the
    // output stage renders workbook values, destinations and messages; set by the pipeline.
    std::function<RunResult<std::shared_ptr<Renderer>>()> output_renderer;
};

// `<run folder>/.spool`
std::filesystem::path spool_folder(const BindingState& state);

}  // namespace kiv
