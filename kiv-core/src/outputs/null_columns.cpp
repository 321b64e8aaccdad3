/*
 * Finds columns without a single value by comparing each batch's null counts with its row count.
 * All flags start set and are cleared as values turn up; a failure at any point returns them all
 * cleared.
 */
#include "kiv-core/src/outputs/null_columns.h"

#include "lib/arrow/file_reader.h"

namespace kiv {

std::vector<bool> null_only_columns(const SpooledResultSet& result_set) {
    const std::size_t columns = result_set.schema ? result_set.schema->fields.size() : 0;
    const std::vector<bool> none(columns, false);
    // Without this, a result set with no rows would report every column as null.
    if (result_set.rows == 0) return none;
    std::vector<bool> null_only(columns, true);
    // Only the null counts are read; the texts are this run's own spool, checked as they came in.
    arrow::ReadOptions options;
    options.texts = arrow::Texts::unchecked;
    auto reader = arrow::FileReader::open(result_set.spool_path.string(), options);
    if (!reader || (*reader)->schema()->fields.size() != columns) return none;
    // Counts the flags still set, so reading stops once every column has shown a value.
    std::size_t left = columns;
    for (std::size_t i = 0; i < (*reader)->num_batches() && left > 0; ++i) {
        auto batch = (*reader)->read_batch(i);
        if (!batch) return none;
        for (std::size_t c = 0; c < columns; ++c) {
            if (!null_only[c] || batch->columns[c].null_count == batch->num_rows) continue;
            null_only[c] = false;
            --left;
        }
    }
    return null_only;
}

}  // namespace kiv
