/*
 * Pins down two renderings of a data type: arrow_type_text, the readable text, and
 * arrow_type_shape, a JSON value for its structure. Types are made with the factory functions and
 * compared with literal output, so a changed factory default, such as nullability or union ids,
 * fails here too. The text keeps field names, time zones and metadata, while the shape treats
 * types that differ in a list item's name or a time zone as equal.
 */
#include "lib/arrow/type_text.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using namespace arrow;

// The cases show what the text leaves out: a list item's name when it is "item", and nullability
// unless the field is non-null. Metadata is sorted by key, so "b" given before "a" prints after
// it, and quotes and backslashes are escaped.
TEST(TypeText, FollowsTheDisplayRulesOfEveryKind) {
    const std::pair<DataType, const char*> cases[] = {
        {int64(), "Int64"},
        {utf8_view(), "Utf8View"},
        {timestamp(TimeUnit::Microsecond), "Timestamp(µs)"},
        {timestamp(TimeUnit::Microsecond, "UTC"), "Timestamp(µs, \"UTC\")"},
        {timestamp(TimeUnit::Second, "a\"b\\c"), "Timestamp(s, \"a\\\"b\\\\c\")"},
        {time64(TimeUnit::Nanosecond), "Time64(ns)"},
        {duration(TimeUnit::Millisecond), "Duration(ms)"},
        {interval(IntervalUnit::MonthDayNano), "Interval(MonthDayNano)"},
        {fixed_size_binary(16), "FixedSizeBinary(16)"},
        {decimal128(38, 10), "Decimal128(38, 10)"},
        {decimal(TypeId::Decimal256, 5, -2), "Decimal256(5, -2)"},
        {dictionary(int8(), utf8()), "Dictionary(Int8, Utf8)"},
        {list(field("item", int32())), "List(Int32)"},
        {list(field("element", utf8(), false)), "List(non-null Utf8, field: 'element')"},
        {large_list_view(field("item", int8(), true, {{"b", "2"}, {"a", "\"1\""}})),
         "LargeListView(Int8, metadata: {\"a\": \"\\\"1\\\"\", \"b\": \"2\"})"},
        {fixed_size_list(field("item", float64()), 3), "FixedSizeList(3 x Float64)"},
        {struct_({field("a", int32()), field("b", utf8(), false)}),
         "Struct(\"a\": Int32, \"b\": non-null Utf8)"},
        {struct_({}), "Struct()"},
        {map(utf8(), int64()),
         "Map(\"entries\": non-null Struct(\"key\": non-null Utf8, \"value\": Int64), unsorted)"},
        {union_(UnionMode::Dense, {field("i", int32()), field("s", utf8())}),
         "Union(Dense, 0: (\"i\": Int32), 1: (\"s\": Utf8))"},
        {run_end_encoded(int32(), utf8()), "RunEndEncoded(\"run_ends\": non-null Int32, \"values\": Utf8)"},
    };
    // EXPECT lets the remaining cases run after a mismatch.
    for (const auto& [type, text] : cases) EXPECT_EQ(arrow_type_text(type), text);
}

// Simple types give a JSON string, as does Time64 with its unit, while Timestamp and the nested
// types give an object with one key.
TEST(TypeShape, DescribesStructureWithoutNamesOrZones) {
    EXPECT_EQ(arrow_type_shape(int64()).dump(), "\"Int64\"");
    EXPECT_EQ(arrow_type_shape(time64(TimeUnit::Microsecond)).dump(), "\"Time64(µs)\"");
    // A zone and no zone at all must give the same shape, though the two types themselves compare
    // unequal.
    EXPECT_EQ(arrow_type_shape(timestamp(TimeUnit::Microsecond, "UTC")),
              arrow_type_shape(timestamp(TimeUnit::Microsecond)));
    EXPECT_EQ(arrow_type_shape(timestamp(TimeUnit::Microsecond)).dump(), R"({"timestamp":"Microsecond"})");
    EXPECT_EQ(arrow_type_shape(list(field("element", int32()))),
              arrow_type_shape(list(field("item", int32()))));
    // Nullability is part of the shape even though the item's name isn't.
    EXPECT_EQ(arrow_type_shape(fixed_size_list(field("item", int8(), false), 2)).dump(),
              R"({"fixed_size_list":{"size":2,"field":{"nullable":false,"type":"Int8"}}})");
    // The explicit id 5 must come through in place of the default 0.
    EXPECT_EQ(arrow_type_shape(union_(UnionMode::Sparse, {field("a", int8())}, {5})).dump(),
              R"({"union":{"mode":"Sparse","fields":[{"id":5,"field":{"nullable":true,"type":"Int8"}}]}})");
    EXPECT_EQ(arrow_type_shape(dictionary(int16(), utf8())).dump(),
              R"({"dictionary":{"key":"Int16","value":"Utf8"}})");
    // The entries field and the key are non-null because map() makes them so; the value is
    // nullable by default.
    EXPECT_EQ(
        arrow_type_shape(map(utf8(), int64(), true)).dump(),
        R"({"map":{"sorted":true,"field":{"nullable":false,"type":{"struct":[{"nullable":false,"type":"Utf8"},{"nullable":true,"type":"Int64"}]}}}})");
    EXPECT_EQ(
        arrow_type_shape(run_end_encoded(int16(), float64())).dump(),
        R"({"run_end_encoded":{"run_ends":{"nullable":false,"type":"Int16"},"values":{"nullable":true,"type":"Float64"}}})");
}

}  // namespace
