/*
 * Builds the state that output stage tests run on. A StageFixture creates a temporary project
 * folder and points a BindingContext at its own project, report, binding and request. Tests then
 * add result sets, which are written to real Arrow files, and outputs, and pass `state` to the
 * code under test. Plugin lookups made on the way go through a resolver defined here, and events
 * land in a shared buffer that warnings() and steps() turn back into text. The folder is deleted
 * with the fixture, so paths taken from it are good only while the fixture lives.
 */
#pragma once
// A Binding's output stage in a temporary project folder: result sets spooled as Arrow files,
// the real format plugins behind the plugin lookup, and the events the steps send.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "kiv-core/src/outputs/output_stage.h"
#include "kiv-core/src/project/project.h"
#include "kiv-core/src/render/renderer.h"
#include "kiv-core/src/run/run_plan.h"
#include "kiv-core/src/run/run_request.h"
#include "kiv-core/tests/render_fixture.h"
#include "lib/arrow/builder.h"
#include "lib/arrow/file_writer.h"

namespace kiv {
using Json = nlohmann::ordered_json;
}

namespace kiv::testing {

namespace fs = std::filesystem;

// Binary mode keeps line ends as they are, so tests can compare exact bytes. A file that can't be
// opened reads as an empty string, the same as an empty file.
inline std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Give one label per id; nullopt makes a null. batch_of({}, {}) has no rows but still carries the
// full schema, which is how tests get a schema for an empty result set.
inline arrow::RecordBatch batch_of(std::vector<std::int64_t> ids,
                                   std::vector<std::optional<std::string>> labels) {
    arrow::Int64Builder id_column;
    arrow::Utf8Builder label_column;
    for (auto id : ids) id_column.append(id);
    for (const auto& label : labels) label ? label_column.append(*label) : label_column.append_null();
    auto schema = std::make_shared<const arrow::Schema>(
        arrow::Schema{{arrow::field("id", arrow::int64()), arrow::field("label", arrow::utf8())}});
    return arrow::make_record_batch(schema, {id_column.finish(), label_column.finish().value()}).value();
}

// The Binding's renderer: report daily, target dev, 15 March 2024, with the variables given.
inline std::shared_ptr<Renderer> daily_renderer(Json variables = Json::object()) {
    RendererOptions options = render_options(false);
    options.context.report = "daily";
    options.variables = std::move(variables);
    return std::make_shared<Renderer>(build_renderer(options));
}

// The context and the plugin lookup hold pointers into this object, so use it where it was made: a
// copy would still point at the first one, and its destructor would delete the shared folder.
struct StageFixture {
    fs::path project;
    Project loaded;
    Report report;
    PlannedBinding binding;
    RunRequest request;
    BindingContext context;
    // Declared after `context`, which it is built from. The constructor body fills the context
    // only later, and tests change it later still, so state.context has to show those changes.
    BindingState state{context};
    std::shared_ptr<EventBuffer> events = std::make_shared<EventBuffer>();
    std::vector<std::string> looked_up;  // the plugins the plugin lookup was asked for
    // Destination plugins by name, beside the format plugins.
    std::map<std::string, fs::path> destination_plugins;

    StageFixture() {
        // Not const, because mkdtemp writes the final folder name over the X characters in this
        // buffer.
        std::string pattern = (fs::temp_directory_path() / "kiv-outputs-XXXXXX").string();
        project = ::mkdtemp(pattern.data());
        loaded.project_folder = project;
        report.name = "daily";
        report.file = "reports/daily.yml";
        binding.report = &report;
        context.project = &loaded;
        context.report = &report;
        context.binding = &binding;
        context.request = &request;
        // Only the path is set here. add_result_set creates the folder when it spools the first
        // file.
        context.run_folder = project / "target/run/daily/default/runs/r1";
        context.sink = RunEventSink{make_event_channel().first, events};
        auto resolver = std::make_shared<ConnectionResolver>();
        resolver->profiles = &loaded.profiles;
        resolver->project_folder = project;
        resolver->find_plugin = [this](const PluginId& id) -> base::Result<PluginExecutable> {
            // Noted before the outcome is known, so failed lookups are listed too.
            looked_up.push_back(id.name);
            // The kind is tested first, so a destination that happens to be named "csv" can't get
            // the format plugin. One missing from the map falls through to the failure at the end.
            if (id.kind == PluginKind::destination) {
                auto found = destination_plugins.find(id.name);
                if (found != destination_plugins.end()) return PluginExecutable{found->second, id};
            } else if (id.name == "csv") {
                return PluginExecutable{CSV_PLUGIN_EXECUTABLE, id};
            } else if (id.name == "xlsx" || id.name == "parquet" || id.name == "delimited" ||
                       id.name == "fixed_width") {
                // One executable stands in for four formats; the id returned with it still says
                // which was asked for.
                return PluginExecutable{TEST_FORMAT_PLUGIN_EXECUTABLE, id};
            }
            return base::fail(std::string(plugin_kind_text(id.kind)) + "/" + id.name + " isn't installed");
        };
        // Settings are handed back as they stand in the entry, with no template rendered.
        resolver->render_settings = [](const ConnectionEntry& entry) -> base::Result<Json> {
            return entry.settings;
        };
        state.pool = std::make_shared<ConnectionPool>();
        state.pool->project_folder = project;
        state.pool->resolver = resolver;
        // Each call builds a new renderer without variables. A test that needs some can assign its
        // own function.
        state.output_renderer = [] { return RunResult<std::shared_ptr<Renderer>>(daily_renderer()); };
    }
    ~StageFixture() { fs::remove_all(project); }

    // Spools the batches (none: a file with the schema alone) as the next result set.
    void add_result_set(std::string query, std::string name, std::vector<arrow::RecordBatch> batches,
                        std::shared_ptr<const arrow::Schema> schema = nullptr) {
        fs::create_directories(state.context.run_folder / ".spool");
        // The file number is the count of sets so far: 0.arrow, then 1.arrow. Sets that share a
        // query or a name therefore don't overwrite each other.
        auto path =
            state.context.run_folder / ".spool" / (std::to_string(state.result_sets.size()) + ".arrow");
        // With no batches the caller must pass a schema, otherwise at(0) throws.
        if (!schema) schema = batches.at(0).schema;
        auto writer = arrow::FileWriter::create(path.string(), schema).value();
        std::uint64_t rows = 0;
        std::vector<bool> valued;
        for (const auto& batch : batches) {
            EXPECT_TRUE(writer->append(batch));
            rows += batch.num_rows;
            // Adds up over the batches which columns have shown a value; the schema drift tests
            // depend on it.
            note_valued_columns(valued, batch);
        }
        // The file is completed before the set is listed in the state, so code under test doesn't
        // meet a half-written spool.
        EXPECT_TRUE(writer->finish());
        SpooledResultSet result_set{std::move(query), "main", path, schema, rows, std::move(valued)};
        result_set.name = std::move(name);
        state.result_sets.push_back(std::move(result_set));
    }

    void add_output(Output output) {
        // The declaration and its record share an index across these two lists, and recorded()
        // looks up by it. Add to both or neither.
        binding.set.outputs.push_back(std::move(output));
        state.outputs.emplace_back();
    }

    std::vector<std::string> warnings() const {
        std::vector<std::string> texts;
        // Other event types in the buffer are passed over, and the order of sending is kept.
        for (const auto& event : events->events)
            if (auto* warning = std::get_if<run_events::Warning>(&event.value))
                texts.push_back(warning->message);
        return texts;
    }
    std::vector<std::string> steps() const {
        std::vector<std::string> texts;
        for (const auto& event : events->events)
            if (auto* step = std::get_if<run_events::Step>(&event.value))
                texts.push_back(step->verb + " " + step->message);
        return texts;
    }
    // The files recorded on an output, relative to the run folder.
    std::vector<std::string> recorded(std::size_t position) const {
        std::vector<std::string> names;
        // at() throws for a position that add_output hasn't filled. The relative path is worked
        // out from the text alone, so the file needn't exist.
        for (const auto& file : state.outputs.at(position).files)
            names.push_back(file.path.lexically_relative(state.context.run_folder).string());
        return names;
    }
};

// Everything not given keeps the defaults of Output; tests set fields such as `extension` or
// `queries` on the returned value.
inline Output output_of(std::string format, std::optional<std::string> name = std::nullopt) {
    Output output;
    output.format = std::move(format);
    output.name = std::move(name);
    return output;
}

}  // namespace kiv::testing
