#pragma once
// Running a statement and loading a table on an open source session: one request each, read
// through the reply pump to its last reply.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "kiv-protocol/src/host/plugin_process.h"
#include "lib/arrow/array.h"

namespace kiv {

using Json = nlohmann::ordered_json;

struct ExecuteOutcome {
    struct Rows {
        // Every row of every batch that arrived, kept or not.
        std::uint64_t row_count = 0;
        // The schema of the first Arrow frame.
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

// The read-only query runner's buffers. An execute fills `columns` once, from the first
// schema, when the first batch arrives, and appends to `rows` at most `max_rows` + 1 rows, so
// that the caller sees whether the result was longer than `max_rows`.
struct RowCollector {
    Json columns = Json::array();
    std::uint64_t max_rows = 1000;
    Json rows = Json::array();
};

// Sends `execute` and reads its result to the end. A result whose batches together declare
// more rows than 64 bits count fails rather than report a wrapped total.
PluginResult<ExecuteOutcome> await_execute_reply(PluginProcess& process, std::string sql,
                                                 std::optional<std::uint64_t> row_limit,
                                                 RowCollector& collector);

struct LoadedTable {
    std::string relation;
    std::optional<std::string> warning;
};

// Sends `load`, the batches (one empty batch of the schema when there are none) and
// `result_set_end`, then waits for `loaded`.
PluginResult<LoadedTable> await_loaded_reply(PluginProcess& process, std::string name,
                                             std::shared_ptr<const arrow::Schema> schema,
                                             std::vector<arrow::RecordBatch> batches);

// One {"name", "type"} object per field of the schema.
Json schema_columns(const arrow::Schema& schema);

}  // namespace kiv
