#pragma once
// How far one Binding's run has come: the connections decided, the pool and renderers, the
// spooled result sets and what happened to each output. Its steps share it with the Binding's
// context, which it holds and only reads; it belongs to the Binding's thread.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kiv-core/src/binding/binding_context.h"
#include "kiv-core/src/binding/output_state.h"
#include "kiv-core/src/binding/result_set.h"
#include "kiv-core/src/binding/run_error.h"
#include "kiv-core/src/render/render_connections.h"

namespace kiv {

struct ConnectionPool;
class Renderer;
struct MacroSetup;
struct SchemaSnapshot;

struct BindingState {
    explicit BindingState(const BindingContext& context) : context(context) {}

    const BindingContext& context;

    std::vector<OutputState> outputs;  // one per planned output, in declaration order
    std::vector<SpooledResultSet> result_sets;

    std::optional<ResolvedConnections> resolved_connections;
    std::shared_ptr<ConnectionPool> pool;
    std::map<std::optional<std::string>, std::shared_ptr<Renderer>> renderers;
    // Each query's SQL as the planning pass rendered it, when the Binding takes it for its own
    // render (planned_query_sql); empty: each query is rendered in `renderers`.
    std::vector<std::shared_ptr<const std::string>> planned_sql;
    // The run's macro files, read once for all its Bindings; none: each Renderer reads them.
    std::shared_ptr<const MacroSetup> macros;
    std::vector<std::string> schema_drift;
    std::shared_ptr<SchemaSnapshot> pending_snapshot;

    // The Binding's template environment for no connection (`binding_renderer`), with which the
    // output stage renders workbook values, destinations and messages; set by the pipeline.
    std::function<RunResult<std::shared_ptr<Renderer>>()> output_renderer;
};

// The state a Binding's run starts from: one output state for each output of its Set.
BindingState initial_state(const BindingContext& context);

// `<run folder>/.spool`
std::filesystem::path spool_folder(const BindingState& state);

}  // namespace kiv
