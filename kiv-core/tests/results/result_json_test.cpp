/*
 * Builds a ten-column, three-row Arrow batch by hand and checks the JSON that its cells and its
 * schema turn into. Typed builders make the columns, `make_record_batch` joins them, and
 * `collect_row_values` then writes the rows into a JSON array. The column descriptions are taken
 * from the same schema, so both outputs are checked against one set of types.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "kiv-core/src/results/result_json.h"
#include "kiv-protocol/src/wire/json_text.h"
#include "lib/arrow/builder.h"

namespace kiv {
namespace {

// `null_at` is a zero-based position. The default of -1 never equals the counter, so the column
// has no nulls. The value given at that position is only a placeholder: it keeps the length right
// and is not stored.
template <typename T>
arrow::ArrayData column_of(std::initializer_list<T> values, int null_at = -1) {
    arrow::FixedWidthBuilder<T> builder;
    int i = 0;
    for (T value : values) {
        if (i++ == null_at) {
            builder.append_null();
        } else {
            builder.append(value);
        }
    }
    return builder.finish();
}

TEST(ResultJson, CellsFollowTheirColumnType) {
    arrow::Utf8Builder texts;
    texts.append("say \"hi\"\n");
    texts.append_null();
    texts.append("Zürich");
    arrow::BooleanBuilder flags;
    flags.append(true);
    flags.append(false);
    flags.append_null();
    // The codes are indexes into the dictionary 70, 71. Position 1 is null, so the cells read 70,
    // null, 70 and the 71 never shows.
    arrow::ArrayData codes = column_of<std::int8_t>({0, 1, 0}, 1);
    codes.dictionary = std::make_shared<const arrow::ArrayData>(column_of<std::int64_t>({70, 71}));
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    auto schema = std::make_shared<const arrow::Schema>(
        arrow::Schema{{arrow::field("text", arrow::utf8()), arrow::field("flag", arrow::boolean()),
                       arrow::field("small", arrow::int8()), arrow::field("big", arrow::uint64()),
                       arrow::field("f32", arrow::float32()), arrow::field("f64", arrow::float64()),
                       arrow::field("f16", arrow::float16()), arrow::field("day", arrow::date32()),
                       arrow::field("code", arrow::dictionary(arrow::int8(), arrow::int64())),
                       arrow::field("nothing", arrow::null())},
                      {}});
    arrow::ArrayData nothing;
    nothing.length = 3;
    nothing.null_count = 3;
    auto batch = arrow::make_record_batch(
        schema, {*texts.finish(), flags.finish(), column_of<std::int8_t>({-128, 0, 127}),
                 column_of<std::uint64_t>({std::numeric_limits<std::uint64_t>::max(), 0, 1}),
                 column_of<float>({0.1f, -2.5f, 0}, 2), column_of<double>({1.0, nan, -inf}),
                 column_of<std::uint16_t>({0x3c00, 0xc000, 0}, 2), column_of<std::int32_t>({19782, 0, -1}),
                 codes, nothing});
    ASSERT_TRUE(batch) << batch.error().message;

    // The array starts with a row in it, which shows that `collect_row_values` appends and leaves
    // earlier rows alone.
    Json rows = Json::array({Json::array({"kept"})});
    collect_row_values(*batch, rows);
    // 0.1f widened to a double prints as 0.10000000149011612, while NaN and infinity become null
    // because JSON has no form for them. Half floats come out as text: 0x3c00 is 1 and 0xc000 is
    // -2. Dates count days from 1970-01-01, so 19782 is 2024-02-29 and -1 is the day before the
    // epoch.
    EXPECT_EQ(
        json_text(rows),
        R"([["kept"],)"
        R"(["say \"hi\"\n",true,-128,18446744073709551615,0.10000000149011612,1.0,"1","2024-02-29","70",null],)"
        R"([null,false,0,0,-2.5,null,"-2","1970-01-01",null,null],)"
        R"(["Zürich",null,127,1,null,null,null,"1969-12-31","70",null]])");
    EXPECT_EQ(cell_json(arrow::uint64(), batch->columns[3], 0).dump(), "18446744073709551615");

    EXPECT_EQ(
        columns_json(schema->fields).dump(),
        R"([{"name":"text","type":"Utf8"},{"name":"flag","type":"Boolean"},{"name":"small","type":"Int8"},)"
        R"({"name":"big","type":"UInt64"},{"name":"f32","type":"Float32"},{"name":"f64","type":"Float64"},)"
        R"({"name":"f16","type":"Float16"},{"name":"day","type":"Date32"},)"
        R"x({"name":"code","type":"Dictionary(Int8, Int64)"},{"name":"nothing","type":"Null"}])x");
    EXPECT_EQ(schema_columns(*schema), columns_json(schema->fields));
    EXPECT_EQ(schema_columns(arrow::Schema{}).dump(), "[]");
}

}  // namespace
}  // namespace kiv
