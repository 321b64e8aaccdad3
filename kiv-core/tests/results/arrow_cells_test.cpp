// Cells of Arrow results as template values, over every type, in batches that lib/arrow writes
// and reads back.

#include <gtest/gtest.h>

#include <cstring>

#include "kiv-core/src/results/arrow_cells.h"
#include "kiv-core/tests/cell_description.h"
#include "lib/arrow/stream_reader.h"
#include "lib/arrow/stream_writer.h"
#include "lib/arrow/tests/array_fixture.h"
#include "lib/arrow/type_text.h"

namespace kiv {
namespace {

using namespace arrow::testing;
using arrow::TimeUnit;
using jinja::Value;
using testing::described;

// Berlin is at +01:00 in winter and +02:00 in summer, so the expected texts show whether the
// offset was worked out for the date in question and not once for the zone.
const dates::Calendar berlin{*dates::parse_timezone("Europe/Berlin"), dates::WeekStart::Monday,
                             dates::WeekNumbering::Iso};

// The cells of a one-column batch, after lib/arrow wrote it as a stream and read it back.
std::vector<std::string> cells_through_stream(const arrow::DataType& type, arrow::ArrayData array,
                                              const dates::Calendar& calendar = berlin) {
    auto schema = std::make_shared<arrow::Schema>(arrow::Schema{{arrow::Field{"c", type}}, {}});
    auto batch = arrow::make_record_batch(schema, {std::move(array)});
    EXPECT_TRUE(batch) << batch.error().message;
    // Returning here keeps the code below from dereferencing a failed result. The caller then
    // compares an empty list with its expected cells and fails too.
    if (!batch) return {};
    auto stream = arrow::write_stream(schema, std::vector<arrow::RecordBatch>{*batch});
    EXPECT_TRUE(stream);
    auto read = arrow::read_stream(*stream);
    EXPECT_TRUE(read) << read.error().message;
    std::vector<std::vector<Value>> rows;
    // Appends to the same `rows` for each batch, so the cells come out in stream order however
    // many batches were read.
    for (const auto& b : read->batches) append_batch_rows(b, calendar, rows);
    std::vector<std::string> cells;
    // The batch has one column, so the cell is at index 0; `at` throws if a row came back empty.
    for (const auto& row : rows) cells.push_back(described(row.at(0)));
    return cells;
}

// One column of three entries and what its first two cells should read. The third is null for each
// type, so its text isn't repeated here but added by the test.
struct CellCase {
    arrow::DataType type;
    arrow::ArrayData array;  // three entries, the last null
    std::vector<std::string> first_two;
};

// Builds the arrays by hand, buffer by buffer. array_of() takes the length, the number of nulls,
// the buffers with the validity bits first, and then the child arrays. The null type is the
// exception: it has no buffers and counts all three entries as null. Types with offsets need four
// of them for three entries, and the last two are equal because the null entry takes up no bytes.
std::vector<CellCase> every_type() {
    // Room for three string views of 16 bytes each: a 4-byte length, then up to 12 bytes of text
    // stored inline. So the first text starts at byte 4, the second view at 16 and its text at 20.
    // The third view stays zero, as its entry is null.
    std::byte views[48] = {};
    const int32_t short_size = 2;
    std::memcpy(views, &short_size, 4);
    std::memcpy(views + 4, "ab", 2);
    std::memcpy(views + 16, &short_size, 4);
    std::memcpy(views + 20, "cd", 2);
    // Offsets 0, 3 and 7 cut `redblue` into `red` and `blue`.
    auto dictionary = std::make_shared<arrow::ArrayData>(
        array_of(2, 0, {arrow::Buffer(), buffer_of<int32_t>({0, 3, 7}), text_of("redblue")}));
    // The indices 1 and 0 pick `blue` and then `red`, the reverse of the stored order, so a reader
    // that ignored the indices would be noticed. The third index is valid too, but its entry is
    // null.
    arrow::ArrayData indices = array_of(3, 1, {last_null(), buffer_of<int8_t>({1, 0, 0})});
    indices.dictionary = dictionary;
    const auto utf8 = [](std::string_view a, std::string_view b) {
        const auto n = static_cast<int32_t>(a.size()), m = static_cast<int32_t>(b.size());
        // Offsets count bytes, not characters: `Ö` takes two in UTF-8, so `a` and `Österreich`
        // give 0, 1, 12, 12.
        return array_of(
            3, 1, {last_null(), buffer_of<int32_t>({0, n, n + m, n + m}), text_of(std::string(a) += b)});
    };
    // Time values of -1 must round down, not towards zero: -1 ms as a date is 1969-12-31. The
    // instant 1709200800 is 10:00 UTC; with a zone it shows as 11:00+01:00, without one as
    // 10:00+01:00, since the clock reading is kept. Decimals store their low word first, and a
    // negative one fills the higher words with ones, so -5 is the pair -5, -1. The 256-bit value
    // has only its third word set, to 1, which is 2^128; scale 3 puts the point before the last
    // three digits. Decimal32, Decimal256 and float16 become strings, not floats.
    return {
        {arrow::null(), array_of(3, 3, {}), {"none", "none"}},
        {arrow::boolean(),
         array_of(3, 1, {last_null(), buffer_of<uint8_t>({0b001})}),
         {"bool true", "bool false"}},
        {arrow::int8(),
         array_of(3, 1, {last_null(), buffer_of<int8_t>({-128, 127, 0})}),
         {"int -128", "int 127"}},
        {arrow::int16(),
         array_of(3, 1, {last_null(), buffer_of<int16_t>({-32768, 1, 0})}),
         {"int -32768", "int 1"}},
        {arrow::int32(),
         array_of(3, 1, {last_null(), buffer_of<int32_t>({-2147483648, 2, 0})}),
         {"int -2147483648", "int 2"}},
        {arrow::int64(),
         array_of(3, 1, {last_null(), buffer_of<int64_t>({INT64_MIN, 9007199254740993, 0})}),
         {"int -9223372036854775808", "int 9007199254740993"}},
        {arrow::uint8(),
         array_of(3, 1, {last_null(), buffer_of<uint8_t>({255, 0, 0})}),
         {"int 255", "int 0"}},
        {arrow::uint16(),
         array_of(3, 1, {last_null(), buffer_of<uint16_t>({65535, 1, 0})}),
         {"int 65535", "int 1"}},
        {arrow::uint32(),
         array_of(3, 1, {last_null(), buffer_of<uint32_t>({4294967295u, 2, 0})}),
         {"int 4294967295", "int 2"}},
        {arrow::uint64(),
         array_of(3, 1, {last_null(), buffer_of<uint64_t>({UINT64_MAX, 3, 0})}),
         {"int 18446744073709551615", "int 3"}},
        {arrow::float16(),
         array_of(3, 1, {last_null(), buffer_of<uint16_t>({0x3E00, 0xBC00, 0})}),
         {"string 1.5", "string -1"}},
        {arrow::float32(),
         array_of(3, 1, {last_null(), buffer_of<float>({0.5f, -2.0f, 0})}),
         {"float 0.5", "float -2.0"}},
        {arrow::float64(),
         array_of(3, 1, {last_null(), buffer_of<double>({0.1, 1e300, 0})}),
         {"float 0.1", "float 1e+300"}},
        {arrow::date32(),
         array_of(3, 1, {last_null(), buffer_of<int32_t>({19782, -1, 0})}),
         {"Date 2024-02-29", "Date 1969-12-31"}},
        {arrow::date64(),
         array_of(3, 1, {last_null(), buffer_of<int64_t>({1709164800000, -1, 0})}),
         {"Date 2024-02-29", "Date 1969-12-31"}},
        // With a zone: UTC instants, shown in the run's zone.
        {arrow::timestamp(TimeUnit::Millisecond, "UTC"),
         array_of(3, 1, {last_null(), buffer_of<int64_t>({1709200800123, -1, 0})}),
         {"DateTime 2024-02-29T11:00:00.123000+01:00", "DateTime 1970-01-01T00:59:59.999000+01:00"}},
        {arrow::timestamp(TimeUnit::Second, "+05:00"),
         array_of(3, 1, {last_null(), buffer_of<int64_t>({1719835200, 0, 0})}),
         {"DateTime 2024-07-01T14:00:00+02:00", "DateTime 1970-01-01T01:00:00+01:00"}},
        // Without a zone: wall-clock times in the run's zone.
        {arrow::timestamp(TimeUnit::Microsecond),
         array_of(3, 1, {last_null(), buffer_of<int64_t>({1709200800000001, -1, 0})}),
         {"DateTime 2024-02-29T10:00:00.000001+01:00", "DateTime 1969-12-31T23:59:59.999999+01:00"}},
        {arrow::timestamp(TimeUnit::Nanosecond),
         array_of(3, 1, {last_null(), buffer_of<int64_t>({1719835200000001000, 0, 0})}),
         {"DateTime 2024-07-01T12:00:00.000001+02:00", "DateTime 1970-01-01T00:00:00+01:00"}},
        {arrow::decimal128(10, 2),
         array_of(3, 1, {last_null(), buffer_of<int64_t>({12345, 0, -5, -1, 0, 0})}),
         {"float 123.45", "float -0.05"}},
        {arrow::decimal(arrow::TypeId::Decimal32, 5, 2),
         array_of(3, 1, {last_null(), buffer_of<int32_t>({12345, -5, 0})}),
         {"string 123.45", "string -0.05"}},
        {arrow::decimal(arrow::TypeId::Decimal256, 40, 3),
         array_of(3, 1, {last_null(), buffer_of<uint64_t>({0, 0, 1, 0, 1000, 0, 0, 0, 0, 0, 0, 0})}),
         {"string 340282366920938463463374607431768211.456", "string 1.000"}},
        {arrow::time32(TimeUnit::Millisecond),
         array_of(3, 1, {last_null(), buffer_of<int32_t>({36000500, 0, 0})}),
         {"string 10:00:00.5", "string 00:00:00"}},
        {arrow::duration(TimeUnit::Second),
         array_of(3, 1, {last_null(), buffer_of<int64_t>({90, -1, 0})}),
         {"string PT90S", "string -PT1S"}},
        {arrow::interval(arrow::IntervalUnit::YearMonth),
         array_of(3, 1, {last_null(), buffer_of<int32_t>({14, -1, 0})}),
         {"string 14 months", "string -1 months"}},
        {arrow::utf8(), utf8("a", "Österreich"), {"string a", "string Österreich"}},
        {arrow::large_utf8(),
         array_of(3, 1, {last_null(), buffer_of<int64_t>({0, 1, 1, 1}), text_of("x")}),
         {"string x", "string "}},
        {arrow::utf8_view(),
         array_of(3, 1, {last_null(), arrow::Buffer::copy_of(views), text_of("")}),
         {"string ab", "string cd"}},
        {arrow::binary(),
         array_of(3, 1, {last_null(), buffer_of<int32_t>({0, 2, 2, 2}), text_of("\x01\xff")}),
         {"string 01ff", "string "}},
        {arrow::fixed_size_binary(1),
         array_of(3, 1, {last_null(), text_of("ab-")}),
         {"string 61", "string 62"}},
        {arrow::list(arrow::Field{"item", arrow::int32()}),
         array_of(3, 1, {last_null(), buffer_of<int32_t>({0, 2, 2, 2})}, {int32s({1, 2})}),
         {"string [1, 2]", "string []"}},
        {arrow::struct_({arrow::Field{"a", arrow::int32()}, arrow::Field{"b", arrow::utf8()}}),
         array_of(3, 1, {last_null()}, {int32s({1, 2, 3}), utf8("x", "y")}),
         {"string {a: 1, b: x}", "string {a: 2, b: y}"}},
        {arrow::dictionary(arrow::int8(), arrow::utf8()), indices, {"string blue", "string red"}},
    };
}

TEST(ArrowCells, EveryTypeWrittenByLibArrow) {
    for (const CellCase& c : every_type()) {
        // All types run in one test, so a failure needs the type's name to be traceable to its
        // case.
        SCOPED_TRACE(arrow::arrow_type_text(c.type));
        std::vector<std::string> expected = c.first_two;
        // The null entry must read `none` whatever the type, including those whose buffers hold a
        // valid value in that place.
        expected.push_back("none");
        EXPECT_EQ(cells_through_stream(c.type, c.array), expected);
    }
}

// A decimal128 becomes a float as long as no digit is lost and an exact string otherwise, so the
// word in front of the expected text matters as much as the digits.
TEST(ArrowCells, DecimalsKeepEveryDigit) {
    // Unscaled values as two 64-bit words each, low word first.
    struct DecimalCase {
        int32_t precision, scale;
        // Together they form one 128-bit two's complement number. A negative value that fits the
        // low word needs -1 as its high word; low 0 with high 1 is 2^64, which at scale 4 reads
        // 1844674407370955.1616.
        int64_t low, high;
        const char* expected;
    };
    // 9007199254740993 is 2^53 + 1, the first whole number a double can't hold, so it stays text.
    // A negative scale multiplies: 42 at scale -3 is 42000. The last case is the largest 128-bit
    // value, 2^127 - 1, with 37 of its 39 digits after the point.
    const DecimalCase cases[] = {
        {10, 2, 12345, 0, "float 123.45"},
        {38, 2, 10000, 0, "float 100.0"},
        {38, 0, 1234, 0, "float 1234.0"},
        {38, 10, 1, 0, "float 1e-10"},
        {38, -3, 42, 0, "float 42000.0"},
        // Past what a float holds: the exact text.
        {38, 2, 1234567890123456789, 0, "string 12345678901234567.89"},
        {38, 0, 9007199254740993, 0, "string 9007199254740993"},
        {38, 2, -1234567890123456789, -1, "string -12345678901234567.89"},
        {38, 4, 0, 1, "string 1844674407370955.1616"},
        {38, 37, -1, INT64_MAX, "string 17.0141183460469231731687303715884105727"},
    };
    for (const DecimalCase& c : cases) {
        // The empty first buffer means there are no validity bits, which fits the null count of 0.
        const auto cells =
            cells_through_stream(arrow::decimal128(c.precision, c.scale),
                                 array_of(1, 0, {arrow::Buffer(), buffer_of<int64_t>({c.low, c.high})}));
        EXPECT_EQ(cells, std::vector<std::string>{c.expected})
            << c.precision << "," << c.scale << " " << c.low;
    }
}

// The missing time 02:30, taken as UTC, shows as 04:30+02:00. The third value is 01:00 on that
// same day, before the clocks change, so it still gets +01:00. A value out of range yields `none`
// and doesn't disturb the cells beside it.
TEST(ArrowCells, WallClockTimesInTheRunZone) {
    // 2024-03-31 02:30 does not exist in Berlin: read as UTC. 2024-10-27 02:30 happens twice:
    // the earlier instant. Years past 262142 are out of the date range.
    const auto cells = cells_through_stream(
        arrow::timestamp(TimeUnit::Second),
        array_of(4, 0,
                 {arrow::Buffer(), buffer_of<int64_t>({1711852200, 1729996200, 1711846800, INT64_MAX})}));
    EXPECT_EQ(cells, (std::vector<std::string>{"DateTime 2024-03-31T04:30:00+02:00",
                                               "DateTime 2024-10-27T02:30:00+02:00",
                                               "DateTime 2024-03-31T01:00:00+01:00", "none"}));
    // The extremes of 32 bits lie some 5.9 million years on either side of 1970, so both
    // directions of the range check are covered.
    const auto dates = cells_through_stream(
        arrow::date32(), array_of(2, 0, {arrow::Buffer(), buffer_of<int32_t>({INT32_MAX, INT32_MIN})}));
    EXPECT_EQ(dates, (std::vector<std::string>{"none", "none"}));
    // Instants with a zone have to respect the range too, not only wall-clock times.
    const auto instants =
        cells_through_stream(arrow::timestamp(TimeUnit::Second, "UTC"),
                             array_of(1, 0, {arrow::Buffer(), buffer_of<int64_t>({INT64_MIN})}));
    EXPECT_EQ(instants, std::vector<std::string>{"none"});
}

TEST(ArrowCells, ATextColumnWhoseOffsetsWrapIsRefused) {
    // Offsets past 2 GiB wrap to negative numbers in 32 bits: the reader refuses the column
    // before any cell of it is read.
    auto schema = std::make_shared<arrow::Schema>(arrow::Schema{{arrow::Field{"c", arrow::utf8()}}, {}});
    // Filled in directly and not through make_record_batch(), which can answer with an error, so
    // that the negative offset gets as far as the stream.
    arrow::RecordBatch batch{
        schema, 1, {array_of(1, 0, {arrow::Buffer(), buffer_of<int32_t>({0, INT32_MIN}), text_of("x")})}};
    auto stream = arrow::write_stream(schema, std::vector<arrow::RecordBatch>{batch});
    // The writer lets the column through; it is read_stream() that has to turn it down.
    ASSERT_TRUE(stream);
    auto read = arrow::read_stream(*stream);
    ASSERT_FALSE(read);
    // Looking for `offset` in the message ties the refusal to the offsets, so that a stream
    // refused for another reason doesn't pass.
    EXPECT_NE(read.error().message.find("offset"), std::string::npos) << read.error().message;
}

}  // namespace
}  // namespace kiv
