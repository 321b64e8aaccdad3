/*
 * Converts a typed lookup table, stored by rows, into one Arrow record batch, stored by columns.
 * For each column, build_lookup_table adds a field to the schema and has column_array walk all the
 * rows to fill the matching array. The field's type and the array's builder are chosen by two
 * separate switches over the same column type, which must agree.
 */
#include "kiv-core/src/lookups/lookup_arrow.h"

#include <algorithm>
#include <memory>

#include "lib/arrow/builder.h"

namespace kiv {
namespace {

arrow::DataType arrow_type(LookupColumnType type) {
    switch (type) {
        case LookupColumnType::integer:
            return arrow::int64();
        case LookupColumnType::number:
            return arrow::float64();
        case LookupColumnType::boolean:
            return arrow::boolean();
        case LookupColumnType::date:
            return arrow::date32();
        // Text shares the return below the switch, which also takes a value outside the enum.
        case LookupColumnType::string:
            break;
    }
    return arrow::utf8();
}

// One column's cells through a builder: a cell of the type's kind gives the value, any other
// cell a null.
template <typename Value, typename Builder, typename Take>
arrow::ArrayData fixed_column(const LookupTable& table, std::size_t column, Builder builder, Take take) {
    for (const auto& row : table.rows) {
        // The match is on the exact kind, without conversion: an integer cell 3 in a number column
        // becomes null, not 3.0.
        if (const auto* value = std::get_if<Value>(&row[column]))
            builder.append(take(*value));
        else
            builder.append_null();
    }
    return builder.finish();
}

base::Result<arrow::ArrayData> text_column(const LookupTable& table, std::size_t column) {
    arrow::Utf8Builder builder;
    for (const auto& row : table.rows) {
        if (const auto* text = std::get_if<std::string>(&row[column]))
            builder.append(*text);
        else
            builder.append_null();
    }
    return builder.finish();
}

base::Result<arrow::ArrayData> column_array(const LookupTable& table, std::size_t column) {
    const auto same = [](auto value) { return value; };
    // Keep each builder in step with arrow_type, or a field would declare another type than its
    // array holds.
    switch (table.types[column]) {
        case LookupColumnType::integer:
            return fixed_column<std::int64_t>(table, column, arrow::Int64Builder(), same);
        case LookupColumnType::number:
            return fixed_column<double>(table, column, arrow::Float64Builder(), same);
        case LookupColumnType::boolean:
            return fixed_column<bool>(table, column, arrow::BooleanBuilder(), same);
        case LookupColumnType::date:
            // The day number is cast without any shift, so it has to count from 1970-01-01, as
            // Date32 does.
            return fixed_column<LookupDate>(
                table, column, arrow::Date32Builder(),
                [](const LookupDate& date) { return static_cast<std::int32_t>(date.day); });
        case LookupColumnType::string:
            break;
    }
    return text_column(table, column);
}

}  // namespace

base::Result<arrow::RecordBatch> build_lookup_table(const LookupTable& table) {
    // The shorter list decides, so neither is indexed past its end: three names with two types
    // give two columns.
    const std::size_t count = std::min(table.columns.size(), table.types.size());
    auto schema = std::make_shared<arrow::Schema>();
    std::vector<arrow::ArrayData> arrays;
    arrays.reserve(count);
    for (std::size_t c = 0; c < count; ++c) {
        schema->fields.push_back(arrow::Field{table.columns[c], arrow_type(table.types[c]), true, {}});
        auto array = column_array(table, c);
        if (!array) return std::unexpected(array.error());
        arrays.push_back(std::move(*array));
    }
    return arrow::make_record_batch(std::move(schema), std::move(arrays));
}

}  // namespace kiv
