/*
 * Arrays are assembled here from literal buffers, without the builders, so that a test depends on
 * the Arrow layout itself. `every_type` pairs each array with its type and the JSON text expected
 * from the dump; a change to an entry needs the same change in its cells. `texts3` and `view3`
 * hold the same three entries in two layouts, and `texts3` also serves as a child of the struct
 * and the unions. The tests count on three entries, of which they also take the first two as a
 * batch.
 */
#pragma once
// One small array of every Arrow type (three entries, the last one null where the type has
// nulls) with its entries as the dump shows them: the fixture of tests that must hold for
// every type.

#include "lib/arrow/array.h"
#include "lib/arrow/tests/array_fixture.h"
#include "lib/arrow/type.h"

#include <cstring>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace arrow::testing {

// The texts share one buffer without a separator, so `a` and `long` meet as `along`. The offsets
// cut it at 1 and 22 (1 + 21 bytes), and the null entry is empty, from 22 to 22.
inline ArrayData texts3() {  // "a", "long text of the view", null
    return array_of(3, 1,
                    {last_null(), buffer_of<int32_t>({0, 1, 22, 22}), text_of("along text of the view")});
}

inline ArrayData view3() {
    std::string long_text = "long text of the view";
    // A view is 16 bytes and starts with its size. Up to 12 bytes of text stand in the view
    // itself, as `a` does at byte 4. The long text has 21, so its view, from byte 16, holds the
    // first four bytes, the index of a data buffer and an offset into it. Starting from zeros
    // matters, because the unused bytes after a short text have to be zero.
    std::byte views[48] = {};
    int32_t short_size = 1, long_size = long_text.size(), index = 0, offset = 0;
    std::memcpy(views, &short_size, 4);
    std::memcpy(views + 4, "a", 1);
    std::memcpy(views + 16, &long_size, 4);
    std::memcpy(views + 20, long_text.data(), 4);
    std::memcpy(views + 24, &index, 4);
    std::memcpy(views + 28, &offset, 4);
    return array_of(3, 1, {last_null(), Buffer::copy_of(views), text_of(long_text)});
}

struct Case {
    DataType type;
    ArrayData array;
    // A JSON array with one element per entry, which the tests parse. Numbers and booleans stand
    // bare where the dump gives them so, and other values are quoted.
    const char* cells;  // the entries as the dump shows them
};

inline std::vector<Case> every_type() {
    auto shared_dictionary = std::make_shared<ArrayData>(
        array_of(2, 0, {Buffer(), buffer_of<int32_t>({0, 3, 7}), text_of("redblue")}));
    // The offsets 0, 3, 7 make the dictionary `red`, `blue`, so the indices 1, 0 read as `blue`,
    // `red`. The third index is 0 only to fill the place of the null.
    ArrayData dictionary_indices = array_of(3, 1, {last_null(), buffer_of<int8_t>({1, 0, 0})});
    dictionary_indices.dictionary = shared_dictionary;
    // A map's entries are a struct of keys and values: `k` with 7 and `v` with 8. The map's
    // offsets 0, 2, 2, 2 give both to the first entry and none to the second.
    ArrayData entries =
        array_of(2, 0, {Buffer()},
                 {array_of(2, 0, {Buffer(), buffer_of<int32_t>({0, 1, 2}), text_of("kv")}), int32s({7, 8})});
    // Days and milliseconds are two 32-bit numbers side by side; copying their bytes into one
    // 64-bit value lets the buffer be written as `int64_t`.
    int64_t day_time[3] = {0, 0, 0};
    int32_t dt[2] = {3, 4000};
    std::memcpy(day_time, dt, 8);
    // Some rows need working out. The 256-bit decimal has its lowest word first, so a 1 in the
    // third word is 2^128, shown with three decimals. The list view's entries overlap: offset 1
    // with size 1 is `[2]`, offset 0 with size 2 is `[1, 2]`. Unions and run-end encoding have no
    // validity of their own, so their null count is 0 and the null comes from a child. In the
    // dense union the type ids 7, 3, 7 with offsets 0, 0, 2 pick `a`, 5 and the null text. Run
    // ends 2, 3 repeat `x` twice.
    return {
        {null(), array_of(3, 3, {}), "[null,null,null]"},
        {boolean(), array_of(3, 1, {last_null(), buffer_of<uint8_t>({0b001})}), "[true,false,null]"},
        {int8(), array_of(3, 1, {last_null(), buffer_of<int8_t>({-8, 8, 0})}), "[-8,8,null]"},
        {uint16(), array_of(3, 1, {last_null(), buffer_of<uint16_t>({65535, 1, 0})}), "[65535,1,null]"},
        {uint64(), array_of(3, 1, {last_null(), buffer_of<uint64_t>({~0ull, 1, 0})}),
         "[18446744073709551615,1,null]"},
        {float16(), array_of(3, 1, {last_null(), buffer_of<uint16_t>({0x3E00, 0xBC00, 0})}),
         R"(["1.5","-1",null])"},
        {float32(), array_of(3, 1, {last_null(), buffer_of<float>({0.5f, -2.0f, 0})}), "[0.5,-2.0,null]"},
        {date64(), array_of(3, 1, {last_null(), buffer_of<int64_t>({86400000, -1, 0})}),
         R"(["1970-01-02","1969-12-31",null])"},
        {time64(TimeUnit::Microsecond), array_of(3, 1, {last_null(), buffer_of<int64_t>({3723000001, 0, 0})}),
         R"(["01:02:03.000001","00:00:00",null])"},
        {timestamp(TimeUnit::Nanosecond), array_of(3, 1, {last_null(), buffer_of<int64_t>({-1, 1, 0})}),
         R"(["1969-12-31T23:59:59.999999999","1970-01-01T00:00:00.000000001",null])"},
        {duration(TimeUnit::Second), array_of(3, 1, {last_null(), buffer_of<int64_t>({90, -1, 0})}),
         R"(["PT90S","-PT1S",null])"},
        {interval(IntervalUnit::YearMonth), array_of(3, 1, {last_null(), buffer_of<int32_t>({14, -1, 0})}),
         R"(["14 months","-1 months",null])"},
        {interval(IntervalUnit::DayTime),
         array_of(3, 1, {last_null(), buffer_of<int64_t>({day_time[0], 0, 0})}),
         R"(["3 days 4000 ms","0 days 0 ms",null])"},
        {interval(IntervalUnit::MonthDayNano),
         array_of(3, 1, {last_null(), buffer_of<int64_t>({1 | (2ll << 32), 3, 0, 0, 0, 0})}),
         R"(["1 months 2 days 3 ns","0 months 0 days 0 ns",null])"},
        {decimal(TypeId::Decimal32, 5, 2), array_of(3, 1, {last_null(), buffer_of<int32_t>({12345, -5, 0})}),
         R"(["123.45","-0.05",null])"},
        {decimal128(20, 0), array_of(3, 1, {last_null(), buffer_of<int64_t>({-2, -1, 7, 0, 0, 0})}),
         R"(["-2","7",null])"},
        {decimal(TypeId::Decimal256, 40, 3),
         array_of(3, 1, {last_null(), buffer_of<uint64_t>({0, 0, 1, 0, 1000, 0, 0, 0, 0, 0, 0, 0})}),
         R"(["340282366920938463463374607431768211.456","1.000",null])"},
        {utf8(), texts3(), R"(["a","long text of the view",null])"},
        {large_binary(), array_of(3, 1, {last_null(), buffer_of<int64_t>({0, 1, 2, 2}), text_of("\x01\xff")}),
         R"(["01","ff",null])"},
        {utf8_view(), view3(), R"(["a","long text of the view",null])"},
        {binary_view(), view3(), R"(["61","6c6f6e672074657874206f66207468652076696577",null])"},
        {fixed_size_binary(1), array_of(3, 1, {last_null(), text_of("ab-")}), R"(["61","62",null])"},
        {list(field("item", int32())),
         array_of(3, 1, {last_null(), buffer_of<int32_t>({0, 2, 2, 2})}, {int32s({1, 2})}),
         R"(["[1, 2]","[]",null])"},
        {list_view(field("item", int32())),
         array_of(3, 1, {last_null(), buffer_of<int32_t>({1, 0, 0}), buffer_of<int32_t>({1, 2, 0})},
                  {int32s({1, 2})}),
         R"(["[2]","[1, 2]",null])"},
        {fixed_size_list(field("item", int32()), 2),
         array_of(3, 1, {last_null()}, {int32s({1, 2, 3, 4, 5, 6})}), R"(["[1, 2]","[3, 4]",null])"},
        {struct_({field("a", int32()), field("b", utf8())}),
         array_of(3, 1, {last_null()}, {int32s({1, 2, 3}), texts3()}),
         R"(["{a: 1, b: a}","{a: 2, b: long text of the view}",null])"},
        {map(utf8(), int32()), array_of(3, 1, {last_null(), buffer_of<int32_t>({0, 2, 2, 2})}, {entries}),
         R"(["{k: 7, v: 8}","{}",null])"},
        {union_(UnionMode::Dense, {field("i", int32()), field("s", utf8())}, {3, 7}),
         array_of(3, 0, {buffer_of<int8_t>({7, 3, 7}), buffer_of<int32_t>({0, 0, 2})},
                  {int32s({5}), texts3()}),
         R"(["a","5",null])"},
        {union_(UnionMode::Sparse, {field("i", int32()), field("s", utf8())}),
         array_of(3, 0, {buffer_of<int8_t>({0, 1, 1})}, {int32s({5, 6, 7}), texts3()}),
         R"(["5","long text of the view",null])"},
        {dictionary(int8(), utf8()), dictionary_indices, R"(["blue","red",null])"},
        {run_end_encoded(int32(), utf8()),
         array_of(
             3, 0, {},
             {int32s({2, 3}),
              array_of(2, 1, {buffer_of<uint8_t>({0b01}), buffer_of<int32_t>({0, 1, 1}), text_of("x")})}),
         R"(["x","x",null])"},
    };
}

}  // namespace arrow::testing
