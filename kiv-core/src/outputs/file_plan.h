#pragma once
// Which files one file output writes and which result sets each holds, and the check that no
// two of them, and no file an earlier output recorded, are the same file.

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "kiv-core/src/outputs/output_stage.h"
#include "kiv-protocol/src/wire/requests.h"

namespace kiv {

struct PlannedFile {
    std::string file_name;
    std::vector<std::size_t> result_sets;  // positions in the Binding's result sets
};

// Every result set when the output has no `queries`, else those it names, in result-set order.
std::vector<std::size_t> output_result_sets(const Output& output,
                                            const std::vector<SpooledResultSet>& result_sets);

std::vector<ResultSetSpec> result_set_specs(const std::vector<SpooledResultSet>& result_sets,
                                            const std::vector<std::size_t>& positions);

// One file per result set ("<stem>_<tab name><extension>") for a csv, parquet, delimited or
// fixed_width output without a template over several result sets; else one file with all.
RunResult<std::vector<PlannedFile>> plan_output_files(const BindingState& state, std::size_t position,
                                                      const std::string& file_name,
                                                      const std::vector<std::size_t>& selected);

// Where a planned file is written: absolute and normalised as the files that outputs record
// are, however the project folder was named, so that the two compare.
std::filesystem::path planned_file_path(const BindingState& state, const PlannedFile& file);

// Fails when a planned file is one that an earlier output recorded, or one planned before it
// for the same output.
RunResult<void> check_file_clashes(const BindingState& state, std::size_t position,
                                   const std::vector<PlannedFile>& files);

}  // namespace kiv
