#pragma once
// Cells of Arrow results as template values, by the column's data type: booleans, integers and
// floats as themselves, dates as Date and timestamps as DateTime values in the run's calendar,
// every other type as its display text.
//
// A Decimal128 cell is a float when that float shows the decimal's digits exactly (every value
// of at most 15 significant digits); otherwise it is the decimal's exact text, so that no digit
// of an amount ever changes. A Timestamp without a time zone is a wall-clock time in the run's
// zone; one that the zone skips (a daylight-saving gap) is read as UTC.

#include <cstdint>
#include <vector>

#include "kiv-core/src/dates/calendar.h"
#include "lib/jinja/value.h"

namespace arrow {
struct ArrayData;
struct DataType;
struct RecordBatch;
}  // namespace arrow

namespace kiv {

jinja::Value cell_value(const arrow::DataType& type, const arrow::ArrayData& array, std::int64_t row,
                        const dates::Calendar& calendar);

// Appends each row of the batch as its cells in column order.
void append_batch_rows(const arrow::RecordBatch& batch, const dates::Calendar& calendar,
                       std::vector<std::vector<jinja::Value>>& rows);

}  // namespace kiv
