#pragma once
// The rows document `kiv/rows/v1` of a spooled result set: its columns, its row count and its
// rows, streamed batch by batch into the file; and the documents of a Binding's `--output-json`.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "kiv-core/src/outputs/output_stage.h"
#include "lib/base/result.h"

namespace kiv {

// Written compactly with one newline at the end; `row_count` is written as given, not recounted.
// What was written before a failure stays in the file.
base::Result<void> write_rows_json(const std::filesystem::path& spool, const std::filesystem::path& output,
                                   std::uint64_t row_count);

// `<project>/<output_json>/<report>/<set, or default>`.
std::filesystem::path rows_document_folder(const BindingState& state, const std::string& output_json,
                                           const std::optional<std::string>& set);

// One `<tab name>.json` per result set in the folder, which is created. A tab name that holds
// `/` or `\`, or two result sets of one tab name, are refused before anything is written.
RunResult<void> write_rows_documents(const BindingState& state, const std::filesystem::path& folder);

}  // namespace kiv
