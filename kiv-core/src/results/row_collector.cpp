/*
 * Copies batches into a collector's JSON buffers, cutting the batch that would overfill them; once
 * they are full, later batches add no rows.
 */
#include "kiv-core/src/results/row_collector.h"

#include <algorithm>

#include "kiv-core/src/results/result_json.h"
#include "lib/arrow/array.h"

namespace kiv {

void collect_rows(RowCollector& collector, const arrow::RecordBatch& batch) {
    if (collector.columns.empty()) collector.columns = schema_columns(*batch.schema);
    // At UINT64_MAX the extra row is left out, since adding one would wrap the cap to 0 and no row
    // would be kept.
    std::uint64_t cap = collector.max_rows == UINT64_MAX ? UINT64_MAX : collector.max_rows + 1;
    std::uint64_t held = collector.rows.size();
    std::uint64_t room = held < cap ? cap - held : 0;
    if (room == 0) return;
    auto wanted =
        static_cast<std::int64_t>(std::min<std::uint64_t>(room, static_cast<std::uint64_t>(batch.num_rows)));
    collect_row_values(arrow::head(batch, wanted), collector.rows);
}

}  // namespace kiv
