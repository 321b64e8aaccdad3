/*
 * Feeds small Int64 batches to a `RowCollector` and checks what it holds afterwards. Rows add up
 * across batches until one more than `max_rows` is kept, and the columns are fixed by the first
 * batch.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "kiv-core/src/results/row_collector.h"
#include "lib/arrow/builder.h"

namespace kiv {
namespace {

// `first`, `first + 1`, ... in one Int64 column named `name`.
arrow::RecordBatch id_batch(std::int64_t first, std::int64_t rows, const char* name = "id") {
    arrow::Int64Builder ids;
    for (std::int64_t i = 0; i < rows; ++i) ids.append(first + i);
    auto schema =
        std::make_shared<const arrow::Schema>(arrow::Schema{{arrow::field(name, arrow::int64())}, {}});
    return arrow::make_record_batch(schema, {ids.finish()}).value();
}

TEST(RowCollector, KeepsOneRowMoreThanTheCapAcrossBatches) {
    struct Case {
        std::uint64_t max_rows;
        const char* rows;
    };
    // The batches hold 1 to 3, nothing, and 4 to 7. A cap of 2 is already passed within the first
    // batch, and a cap of 5 stops the third after its row 6. With `UINT64_MAX`, cap plus one would
    // wrap to 0, yet all seven rows must be kept.
    Case cases[] = {
        {0, "[[1]]"},
        {2, "[[1],[2],[3]]"},
        {5, "[[1],[2],[3],[4],[5],[6]]"},
        {6, "[[1],[2],[3],[4],[5],[6],[7]]"},
        {UINT64_MAX, "[[1],[2],[3],[4],[5],[6],[7]]"},
    };
    for (const auto& c : cases) {
        RowCollector collector;
        collector.max_rows = c.max_rows;
        collect_rows(collector, id_batch(1, 3));
        collect_rows(collector, id_batch(4, 0));
        collect_rows(collector, id_batch(4, 4));
        EXPECT_EQ(collector.rows.dump(), c.rows) << c.max_rows;
        EXPECT_EQ(collector.columns.dump(), R"([{"name":"id","type":"Int64"}])");
    }
}

TEST(RowCollector, ColumnsComeFromTheFirstBatchEvenWithoutRows) {
    RowCollector collector;
    // A batch without rows still settles the columns, so the later name is ignored although its
    // row is kept.
    collect_rows(collector, id_batch(1, 0, "first"));
    collect_rows(collector, id_batch(1, 1, "second"));
    EXPECT_EQ(collector.columns.dump(), R"([{"name":"first","type":"Int64"}])");
    EXPECT_EQ(collector.rows.dump(), "[[1]]");
}

}  // namespace
}  // namespace kiv
