#pragma once
// Running a statement and loading a table on an open source session: one request each, read
// through the reply pump to its last reply.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "kiv-protocol/src/host/plugin_process.h"
#include "lib/arrow/array.h"

namespace kiv {

struct ExecuteOutcome {
    struct Rows {
        // Every row of every batch that arrived.
        std::uint64_t row_count = 0;
        // The schema of every Arrow frame of the result.
        std::shared_ptr<const arrow::Schema> schema;
    };
    struct NoResult {
        std::optional<std::uint64_t> rows_affected;
    };
    std::variant<Rows, NoResult> value;

    template <typename Case>
    const Case* as() const {
        return std::get_if<Case>(&value);
    }
};

// Receives each record batch of a result in the order it arrived, decoded in place from its
// frame (the batch keeps the frame's memory alive for as long as it is held). A sink cannot end
// the result early: one that fails keeps its failure and lets the remaining batches pass.
using ResultBatchSink = std::function<void(arrow::RecordBatch)>;

// Sends `execute` and reads its result to the end, handing every batch to `sink`. Every frame
// must have the schema of the first. A result whose batches together declare more rows than 64
// bits count fails rather than report a wrapped total.
PluginResult<ExecuteOutcome> await_execute_reply(PluginProcess& process, std::string_view sql,
                                                 std::optional<std::uint64_t> row_limit,
                                                 const ResultBatchSink& sink);

struct LoadedTable {
    std::string relation;
    std::optional<std::string> warning;
};

// Sends `load`, the batches (one empty batch of the schema when there are none) and
// `result_set_end`, then waits for `loaded`.
PluginResult<LoadedTable> await_loaded_reply(PluginProcess& process, std::string name,
                                             std::shared_ptr<const arrow::Schema> schema,
                                             std::vector<arrow::RecordBatch> batches);

}  // namespace kiv
