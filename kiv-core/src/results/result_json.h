#pragma once
// Arrow result data in the JSON form of the rows document: one description per column and one
// JSON value per cell. The query runner and the rows-document writer both use it.

#include <cstdint>
#include <span>

#include <nlohmann/json_fwd.hpp>

namespace arrow {
struct ArrayData;
struct DataType;
struct Field;
struct RecordBatch;
struct Schema;
}  // namespace arrow

namespace kiv {

using Json = nlohmann::ordered_json;

// One {"name", "type"} object per field, in field order; `type` is the type's display text.
Json columns_json(std::span<const arrow::Field> fields);
// The same for every field of the schema.
Json schema_columns(const arrow::Schema& schema);

// Integers and booleans as themselves, floats as numbers (NaN and the infinities as null),
// every other type as its display text; null cells, and every cell of a type without a
// display, as null. Written out through `json_text`, floats take their shortest form.
Json cell_json(const arrow::DataType& type, const arrow::ArrayData& array, std::int64_t row);

// Appends each row of the batch to `rows` as one array of its cells in column order.
void collect_row_values(const arrow::RecordBatch& slice, Json& rows);

}  // namespace kiv
