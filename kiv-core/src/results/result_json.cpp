/*
 * Turns Arrow batches into JSON in two steps: a column's data type is first sorted into a cell
 * kind, and the kind then decides how a cell is read. A batch works out the kinds once per column
 * and reuses them for its rows, whereas a single cell works out its kind on the spot. Both take
 * the same path from there, so they give the same JSON for the same cell.
 */
#include "kiv-core/src/results/result_json.h"

#include <cmath>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/arrow/access.h"
#include "lib/arrow/array.h"
#include "lib/arrow/type_text.h"

namespace kiv {

namespace {

enum class JsonCellKind { Boolean, Signed, Unsigned, Float, Text, Absent };

JsonCellKind json_cell_kind(const arrow::DataType& type) {
    using arrow::TypeId;
    if (type.id == TypeId::Boolean) return JsonCellKind::Boolean;
    if (arrow::is_signed_integer(type.id)) return JsonCellKind::Signed;
    // Signed types have returned by now, so what is still an integer here is unsigned.
    if (arrow::is_integer(type.id)) return JsonCellKind::Unsigned;
    if (type.id == TypeId::Float32 || type.id == TypeId::Float64) return JsonCellKind::Float;
    return arrow::can_display(type) ? JsonCellKind::Text : JsonCellKind::Absent;
}

Json float_json(double value) {
    // JSON has no notation for NaN or the infinities.
    if (!std::isfinite(value)) return nullptr;
    return value;
}

Json cell_of_kind(JsonCellKind kind, const arrow::DataType& type, const arrow::ArrayData& array,
                  std::int64_t row) {
    // The null test precedes every read, because Arrow leaves the stored value of a null slot
    // undefined.
    if (kind == JsonCellKind::Absent || arrow::is_null(type, array, row)) return nullptr;
    switch (kind) {
        case JsonCellKind::Boolean:
            return arrow::bool_value(array, row);
        case JsonCellKind::Signed:
            return arrow::int_value(type, array, row);
        case JsonCellKind::Unsigned:
            return arrow::uint_value(type, array, row);
        case JsonCellKind::Float:
            return float_json(arrow::float_value(type, array, row));
        case JsonCellKind::Text:
            // Text is read after the switch, where a value that cannot be displayed also becomes
            // null.
            break;
        case JsonCellKind::Absent:
            return nullptr;
    }
    auto text = arrow::display_value(type, array, row);
    if (!text) return nullptr;
    return std::move(*text);
}

}  // namespace

Json columns_json(std::span<const arrow::Field> fields) {
    Json columns = Json::array();
    for (const auto& field : fields)
        columns.push_back(Json{{"name", field.name}, {"type", arrow::arrow_type_text(field.type)}});
    return columns;
}

Json schema_columns(const arrow::Schema& schema) { return columns_json(schema.fields); }

Json cell_json(const arrow::DataType& type, const arrow::ArrayData& array, std::int64_t row) {
    return cell_of_kind(json_cell_kind(type), type, array, row);
}

void collect_row_values(const arrow::RecordBatch& slice, Json& rows) {
    const auto& fields = slice.schema->fields;
    std::vector<JsonCellKind> kinds;
    kinds.reserve(fields.size());
    for (const auto& field : fields) kinds.push_back(json_cell_kind(field.type));
    for (std::int64_t row = 0; row < slice.num_rows; ++row) {
        Json cells = Json::array();
        // The JSON type has no reserve of its own, so the space is set aside in the array beneath
        // it.
        cells.get_ref<Json::array_t&>().reserve(fields.size());
        for (std::size_t column = 0; column < fields.size(); ++column)
            cells.push_back(cell_of_kind(kinds[column], fields[column].type, slice.columns[column], row));
        rows.push_back(std::move(cells));
    }
}

}  // namespace kiv
