#include "kiv-core/src/outputs/write_outputs.h"

#include <chrono>
#include <optional>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "kiv-core/src/binding/binding_state.h"
#include "kiv-core/src/binding/output_naming.h"
#include "kiv-core/src/outputs/file_plan.h"
#include "kiv-core/src/outputs/workbook_template.h"
#include "kiv-core/src/run/run_request.h"
#include "kiv-core/src/target/slash_path.h"
#include "kiv-core/src/target/target_paths.h"
#include "kiv-protocol/src/host/handshake.h"
#include "kiv-protocol/src/host/plugin_calls.h"
#include "kiv-protocol/src/host/reply_pump.h"
#include "lib/arrow/file_reader.h"

namespace kiv {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string no_tab_warning(const BindingState& state, std::size_t position) {
    std::string why =
        binding_outputs(state).size() <= 1
            ? "no query makes a tab (every query has `tab: false`)"
            : fmt::format("{} gets no tab", output_label(binding_outputs(state)[position], position));
    return fmt::format("  {}; no output file was written", why);
}

RunError format_error(const Output& output, const PluginError& error) {
    return RunError{fmt::format("{} format: {}", output.format, fmt_plugin_error(error)),
                    DiagnosticCode::run_failed};
}

// A failed `finish` keeps the code and kind that the plugin's own error names.
RunError finish_error(const Output& output, const PluginError& error) {
    RunError failure = format_error(output, error);
    if (const auto* remote = error.as<plugin_errors::Remote>(); remote && remote->code)
        failure.code = plugin_error_code(
            *remote->code, remote->kind ? std::optional<std::string_view>(*remote->kind) : std::nullopt);
    return failure;
}

// Sends every batch of one spooled result set, and one empty batch when it holds none, so the
// plugin always receives at least one per result set; then its end.
RunResult<void> send_result_set(PluginProcess& plugin, const Output& output,
                                const SpooledResultSet& result_set) {
    // The spool is this run's own writing, whose texts were checked as they came from the source,
    // and the format plugin checks them again as input it can't trust: kiv only passes them on.
    arrow::ReadOptions options;
    options.texts = arrow::Texts::unchecked;
    auto reader = arrow::FileReader::open(result_set.spool_path.string(), options);
    if (!reader) return run_failure(DiagnosticCode::run_failed, reader.error().message);
    auto send = [&](const arrow::RecordBatch& batch) -> RunResult<void> {
        if (auto sent = send_result_sets(plugin, batch); !sent)
            return std::unexpected(format_error(output, sent.error()));
        return {};
    };
    if ((*reader)->num_batches() == 0) {
        if (auto sent = send(arrow::empty_batch((*reader)->schema())); !sent) return sent;
    }
    for (std::size_t i = 0; i < (*reader)->num_batches(); ++i) {
        auto batch = (*reader)->read_batch(i);
        if (!batch) return run_failure(DiagnosticCode::run_failed, batch.error().message);
        if (auto sent = send(*batch); !sent) return sent;
    }
    if (auto sent = send_request(plugin, request::ResultSetEnd{}); !sent)
        return std::unexpected(format_error(output, sent.error()));
    return {};
}

// A path the plugin reports is taken relative to the run folder and must lie inside it: the
// recorded files are delivered, and a plugin must not hand over files it was not asked for.
RunResult<fs::path> reported_file(const BindingState& state, const Output& output,
                                  const std::string& reported) {
    fs::path path =
        fs::path(reported).is_absolute() ? fs::path(reported) : state.context.run_folder / reported;
    const ResolvedFolder run_folder = resolved_run_folder(state.context);
    path = normalize_path(absolute_path(run_folder, path));
    auto inside = path_inside(run_folder, path);
    if (!inside || inside->empty())
        return run_failure(
            DiagnosticCode::run_failed,
            fmt::format("{} format: the plugin reported the file {}, which is outside the run folder {}",
                        output.format, reported, slash_path(state.context.run_folder)));
    return path;
}

std::uint64_t size_or_zero(const fs::path& path) {
    std::error_code error;
    auto size = fs::file_size(path, error);
    return error ? 0 : size;
}

RunResult<void> write_file(BindingState& state, std::size_t position, PluginProcess& plugin,
                           const PlannedFile& file, const std::optional<Json>& template_value) {
    const Output& output = binding_outputs(state)[position];
    auto started = Clock::now();
    // Absolute, so that the path a plugin echoes back does not depend on the folder it runs in.
    fs::path path = planned_file_path(state, file);
    if (auto sent = send_write_request(plugin, path.string(), output.format, output.options,
                                       result_set_specs(state.result_sets, file.result_sets), template_value);
        !sent)
        return std::unexpected(format_error(output, sent.error()));
    for (std::size_t result_set : file.result_sets)
        if (auto sent = send_result_set(plugin, output, state.result_sets[result_set]); !sent) return sent;
    auto written = finish_write(plugin);
    if (!written) return std::unexpected(finish_error(output, written.error()));
    for (const auto& warning : written->warnings)
        emit_warning(state.context.sink, fmt::format("  {} format: {}", output.format, warning));
    for (const auto& reported : written->files) {
        auto recorded = reported_file(state, output, reported);
        if (!recorded) return std::unexpected(recorded.error());
        emit_step(state.context.sink, StepLevel::debug, "Wrote",
                  fmt::format("{} ({})", relative_slash_path(project_folder(state), *recorded),
                              human_size(size_or_zero(*recorded))),
                  Clock::now() - started);
        state.outputs[position].files.push_back(WrittenOutputFile{*recorded, std::nullopt});
    }
    return {};
}

// The files in the run folder, its spool aside; absolute, as the files outputs record are.
std::set<fs::path> run_folder_files(const BindingState& state) {
    std::set<fs::path> files;
    std::error_code error;
    const ResolvedFolder run_folder = resolved_run_folder(state.context);
    const fs::path spool = absolute_path(run_folder, spool_folder(state));
    for (auto entry = fs::recursive_directory_iterator(absolute_path(run_folder, run_folder.folder), error);
         !error && entry != fs::recursive_directory_iterator(); entry.increment(error)) {
        if (entry->path() == spool) {
            entry.disable_recursion_pending();
            continue;
        }
        if (entry->is_regular_file(error)) files.insert(entry->path());
    }
    return files;
}

// A format plugin that failed, above all one that was killed, may leave a half-written file or
// its temporary file behind: whatever appeared in the run folder meanwhile goes, but for the
// files it reported written.
void remove_files_left_since(const BindingState& state, std::size_t position, std::set<fs::path> kept) {
    for (const auto& written : state.outputs[position].files) kept.insert(written.path);
    for (const auto& file : run_folder_files(state)) {
        std::error_code ignored;
        if (!kept.contains(file)) fs::remove(file, ignored);
    }
}

RunResult<void> write_with_plugin(BindingState& state, std::size_t position,
                                  const std::vector<PlannedFile>& files) {
    const Output& output = binding_outputs(state)[position];
    auto found = plugin_context(state, PluginId{PluginKind::format, output.format});
    if (!found) return run_failure(DiagnosticCode::format_failed, found.error().message);
    auto plugin = output_plugin(state, *found);
    if (!plugin) return run_failure(DiagnosticCode::run_failed, fmt_plugin_error(plugin.error()));
    // On a failure from here on the plugin is dropped, not closed politely: that stops it.
    std::optional<Json> template_value;
    if (output.template_) {
        auto built = workbook_template(state, *output.template_);
        if (!built) return std::unexpected(built.error());
        template_value = std::move(*built);
    }
    for (const auto& file : files)
        if (auto written = write_file(state, position, *plugin, file, template_value); !written)
            return written;
    release_output_plugin(state, std::move(*plugin));
    return {};
}

}  // namespace

RunResult<void> write_outputs(BindingState& state, std::size_t position, const std::string& file_name) {
    if (state.context.request->stop.stopped())
        return std::unexpected(stop_error(state.context.request->stop));
    const Output& output = binding_outputs(state)[position];
    std::error_code created;
    fs::create_directories(state.context.run_folder, created);
    if (created) return run_failure(DiagnosticCode::run_failed, created.message());
    auto selected = output_result_sets(output, state.result_sets);
    if (selected.empty()) {
        emit_warning(state.context.sink, no_tab_warning(state, position));
        return {};
    }
    auto files = plan_output_files(state, position, file_name, selected);
    if (!files) return std::unexpected(files.error());
    if (auto clash = check_file_clashes(state, position, *files); !clash) return clash;
    std::set<fs::path> before = run_folder_files(state);
    // A plugin that failed has ended when this returns, so nothing it writes is still on its way.
    auto written = write_with_plugin(state, position, *files);
    if (!written) remove_files_left_since(state, position, std::move(before));
    return written;
}

}  // namespace kiv
