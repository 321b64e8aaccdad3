#pragma once
// Writing the files of one file output through its format plugin: the result sets it includes,
// split into one file per result set where its format asks for that, streamed batch by batch
// from their spool files, and every file the plugin reports checked and recorded on the output.

#include <cstddef>
#include <string>

#include "kiv-core/src/outputs/output_stage.h"

namespace kiv {

// `file_name` is what output_file_name gave for the same output.
RunResult<void> write_outputs(BindingState& state, std::size_t position, const std::string& file_name);

}  // namespace kiv
