#pragma once
// What the output steps of a Binding run read and record: the Binding's declarations, its
// spooled result sets, the state of each output, and how they reach the format plugins and the
// template renderer.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kiv-core/src/outputs/output_naming.h"
#include "kiv-core/src/project/reports/report.h"
#include "kiv-core/src/run/output_state.h"
#include "kiv-core/src/run/result_set.h"
#include "kiv-core/src/run/run_error.h"
#include "kiv-core/src/run/run_event_sink.h"
#include "kiv-core/src/run/stop_token.h"
#include "kiv-protocol/src/wire/identity.h"

namespace kiv {

struct SchemaSnapshot;

// An installed plugin as the plugin lookup found it.
struct FoundPlugin {
    std::filesystem::path executable;
    PluginId id;
};
// The lookup's failure is its message.
using PluginLookup = std::function<std::expected<FoundPlugin, std::string>(const PluginId&)>;

// Renders one template text with the Binding's template environment; fails with the renderer's
// message.
using ValueRenderer = std::function<std::expected<std::string, std::string>(std::string_view)>;
// Builds the Binding's template environment; its failure is passed on unchanged.
using ValueRendererFactory = std::function<RunResult<ValueRenderer>()>;

struct OutputStage {
    std::filesystem::path project_folder;
    std::filesystem::path run_folder;
    std::filesystem::path schema_folder;  // `<target>/schema/<report>/<set>`
    std::string report_name;
    std::vector<Query> queries;  // the Binding's query declarations
    std::vector<Output> outputs;
    std::vector<OutputState> states;  // one per output, at the same position
    std::vector<SpooledResultSet> result_sets;
    OutputNameOverrides overrides;
    StopToken stop;
    RunEventSink sink;
    PluginLookup find_plugin;
    ValueRendererFactory template_renderer;
    // Set by the drift check, saved after a successful delivery.
    std::shared_ptr<SchemaSnapshot> pending_snapshot;
};

}  // namespace kiv
