#pragma once
// The read-only query runner's buffers for one result: the column descriptions and the first
// rows in the rows document's JSON form, filled batch by batch as a source session hands them on.

#include <cstdint>

#include <nlohmann/json.hpp>

namespace arrow {
struct RecordBatch;
}

namespace kiv {

using Json = nlohmann::ordered_json;

// `columns` is filled once, from the schema of the first batch; `rows` takes at most
// `max_rows` + 1 rows, so that the caller sees whether the result was longer than `max_rows`.
struct RowCollector {
    Json columns = Json::array();
    std::uint64_t max_rows = 1000;
    Json rows = Json::array();
};

void collect_rows(RowCollector& collector, const arrow::RecordBatch& batch);

}  // namespace kiv
