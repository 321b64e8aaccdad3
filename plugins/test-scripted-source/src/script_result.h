#pragma once
// A scripted result set as Arrow frames: columns of a few types, rows of JSON values.
//
//   {"columns": [{"name": "id", "type": "int64"}, {"name": "label", "type": "utf8"}],
//    "rows": [[1, "a"], [2, null]], "batch_rows": 1, "repeat": 3}
//
// Types: int64, float64, bool, utf8. A null cell, and a cell beyond the end of its row, is null
// whatever the type. `repeat` sends the
// rows that many times over. Without rows, one frame carries the schema alone.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/base/result.h"

namespace scripted_source {

struct ResultFrames {
    std::vector<std::vector<std::byte>> frames;  // one Arrow IPC stream each
    std::uint64_t rows = 0;
};

// The rows cut into batches of `batch_rows` (all in one by default), one frame each, at most
// `row_limit` rows in all when one is given.
base::Result<ResultFrames> result_frames(const nlohmann::ordered_json& result,
                                         std::optional<std::uint64_t> row_limit);

}  // namespace scripted_source
