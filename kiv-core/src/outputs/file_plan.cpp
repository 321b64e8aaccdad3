/*
 * Works out which result sets an output takes, which files they go into and whether one of those
 * files is already spoken for. The positions from output_result_sets feed both result_set_specs
 * and plan_output_files; the planned files then go through check_file_clashes. That check compares
 * against the files earlier outputs have recorded in the state, so it has to run after those
 * outputs were written and before this one is. Paths are compared in the absolute, normalised form
 * that planned_file_path gives.
 */
#include "kiv-core/src/outputs/file_plan.h"
#include "kiv-core/src/binding/output_naming.h"

#include <algorithm>

#include <fmt/format.h>

#include "kiv-core/src/target/target_paths.h"

namespace kiv {

namespace {

namespace fs = std::filesystem;

// A single selected result set keeps the plain file name, and so does an output with a template,
// whatever its format.
bool splits_per_result_set(const Output& output, std::size_t selected) {
    static const std::vector<std::string> split_formats = {"csv", "parquet", "delimited", "fixed_width"};
    return output.format != "xlsx" && !output.template_ &&
           std::find(split_formats.begin(), split_formats.end(), output.format) != split_formats.end() &&
           selected > 1;
}

std::string clash_message(const std::string& earlier, const std::string& later, const std::string& file) {
    return fmt::format("{} and {} both write {}; give them different `name:`s or destination paths", earlier,
                       later, file);
}

}  // namespace

// An absent `queries` selects everything, while one that is present but empty selects nothing. A
// query with several result sets contributes all of them, and a name that matches no result set is
// passed over without an error.
std::vector<std::size_t> output_result_sets(const Output& output,
                                            const std::vector<SpooledResultSet>& result_sets) {
    std::vector<std::size_t> positions;
    for (std::size_t i = 0; i < result_sets.size(); ++i) {
        if (!output.queries || std::find(output.queries->begin(), output.queries->end(),
                                         result_sets[i].query) != output.queries->end())
            positions.push_back(i);
    }
    return positions;
}

// The specs follow the order of `positions`, each of which must be a valid index into
// `result_sets`.
std::vector<ResultSetSpec> result_set_specs(const std::vector<SpooledResultSet>& result_sets,
                                            const std::vector<std::size_t>& positions) {
    std::vector<ResultSetSpec> specs;
    for (std::size_t position : positions) {
        const auto& result_set = result_sets[position];
        ResultSetSpec spec{result_set.name, result_set.query};
        spec.anchor = result_set.anchor;
        spec.header = result_set.header;
        for (const auto& [column, options] : result_set.columns.items())
            spec.columns.emplace(column, options);
        spec.autofit = result_set.autofit;
        spec.style = result_set.style;
        specs.push_back(std::move(spec));
    }
    return specs;
}

RunResult<std::vector<PlannedFile>> plan_output_files(const BindingState& state, std::size_t position,
                                                      const std::string& file_name,
                                                      const std::vector<std::size_t>& selected) {
    const Output& output = binding_outputs(state)[position];
    // Also taken when nothing is selected: the plan is then one file with an empty list of result
    // sets.
    if (!splits_per_result_set(output, selected.size()))
        return std::vector<PlannedFile>{{file_name, selected}};
    // The tab name goes between stem and extension: `report.csv` with the result sets `north` and
    // `south` becomes `report_north.csv` and `report_south.csv`.
    auto [stem, extension] = split_extension(file_name);
    std::vector<PlannedFile> files;
    for (std::size_t result_set : selected) {
        const std::string& name = state.result_sets[result_set].name;
        // A separator in the name would turn part of it into a folder and move the file elsewhere.
        // Only split outputs are checked, as only they put the name into the file name.
        if (name.find_first_of("/\\") != std::string::npos)
            return run_failure(DiagnosticCode::run_failed,
                               fmt::format("`{}` can't be used in a file name", name));
        files.push_back({fmt::format("{}_{}{}", stem, name, extension), {result_set}});
    }
    return files;
}

fs::path planned_file_path(const BindingState& state, const PlannedFile& file) {
    return normalize_path(
        absolute_path(resolved_run_folder(state.context), state.context.run_folder / file.file_name));
}

// Fails at the first clash. Only outputs at lower positions are looked at, so a clash between two
// outputs is reported for the later one, with both labels in the message.
RunResult<void> check_file_clashes(const BindingState& state, std::size_t position,
                                   const std::vector<PlannedFile>& files) {
    std::string label = output_label(binding_outputs(state)[position], position);
    std::vector<fs::path> planned;
    for (const auto& file : files) {
        fs::path path = planned_file_path(state, file);
        for (std::size_t earlier = 0; earlier < position; ++earlier) {
            for (const auto& recorded : state.outputs[earlier].files) {
                if (same_path(recorded.path, path))
                    return run_failure(DiagnosticCode::run_failed,
                                       clash_message(output_label(binding_outputs(state)[earlier], earlier),
                                                     label, file.file_name));
            }
        }
        // Two result sets of one split output with the same tab name would overwrite one file.
        if (std::any_of(planned.begin(), planned.end(),
                        [&](const fs::path& p) { return same_path(p, path); }))
            return run_failure(
                DiagnosticCode::run_failed,
                fmt::format("{} would write {} twice: two of its result sets have the same tab name; "
                            "give their queries different `tab_name:`s",
                            label, file.file_name));
        // Added after the comparison, so that a file is not found to clash with itself.
        planned.push_back(path);
    }
    return {};
}

}  // namespace kiv
