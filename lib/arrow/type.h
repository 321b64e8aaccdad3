#pragma once
// The Arrow data-type model: every logical type of the columnar format, fields and schemas
// with their metadata. Types are plain values; nested types hold their child fields.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace arrow {

enum class TypeId {
    Null,
    Boolean,
    Int8,
    Int16,
    Int32,
    Int64,
    UInt8,
    UInt16,
    UInt32,
    UInt64,
    Float16,
    Float32,
    Float64,
    Date32,
    Date64,
    Time32,
    Time64,
    Timestamp,
    Duration,
    Interval,
    Binary,
    LargeBinary,
    BinaryView,
    Utf8,
    LargeUtf8,
    Utf8View,
    FixedSizeBinary,
    Decimal32,
    Decimal64,
    Decimal128,
    Decimal256,
    List,
    LargeList,
    ListView,
    LargeListView,
    FixedSizeList,
    Struct,
    Union,
    Map,
    Dictionary,
    RunEndEncoded,
};

enum class TimeUnit { Second, Millisecond, Microsecond, Nanosecond };
enum class IntervalUnit { YearMonth, DayTime, MonthDayNano };
enum class UnionMode { Sparse, Dense };

// Key-value pairs in the order they were given; the format allows repeated keys.
using Metadata = std::vector<std::pair<std::string, std::string>>;

struct Field;

struct DataType {
    TypeId id = TypeId::Null;
    TimeUnit time_unit = TimeUnit::Second;                 // Time32, Time64, Timestamp, Duration
    IntervalUnit interval_unit = IntervalUnit::YearMonth;  // Interval
    std::optional<std::string> timezone;                   // Timestamp
    int32_t byte_width = 0;                                // FixedSizeBinary
    int32_t precision = 0;                                 // decimals
    int32_t scale = 0;                                     // decimals
    int32_t list_size = 0;                                 // FixedSizeList
    bool keys_sorted = false;                              // Map
    bool ordered = false;                                  // Dictionary
    UnionMode union_mode = UnionMode::Sparse;              // Union
    std::vector<int8_t> type_ids;                          // Union, one per child field
    // List kinds: the item; Struct and Union: the members; Map: the entries struct;
    // RunEndEncoded: run ends then values.
    std::vector<Field> fields;
    // Dictionary: the index type then the value type.
    std::vector<DataType> dictionary;

    const DataType& index_type() const { return dictionary.at(0); }
    const DataType& value_type() const { return dictionary.at(1); }
    const Field& item() const;

    bool operator==(const DataType&) const;
};

struct Field {
    std::string name;
    DataType type;
    bool nullable = true;
    Metadata metadata;

    bool operator==(const Field&) const = default;
};

struct Schema {
    std::vector<Field> fields;
    Metadata metadata;

    bool operator==(const Schema&) const = default;
};

inline const Field& DataType::item() const { return fields.at(0); }

// Constructors for each type.
DataType null();
DataType boolean();
DataType int8();
DataType int16();
DataType int32();
DataType int64();
DataType uint8();
DataType uint16();
DataType uint32();
DataType uint64();
DataType float16();
DataType float32();
DataType float64();
DataType date32();
DataType date64();
DataType time32(TimeUnit unit);
DataType time64(TimeUnit unit);
DataType timestamp(TimeUnit unit, std::optional<std::string> timezone = std::nullopt);
DataType duration(TimeUnit unit);
DataType interval(IntervalUnit unit);
DataType binary();
DataType large_binary();
DataType binary_view();
DataType utf8();
DataType large_utf8();
DataType utf8_view();
DataType fixed_size_binary(int32_t byte_width);
DataType decimal(TypeId id, int32_t precision, int32_t scale);
DataType decimal128(int32_t precision, int32_t scale);
DataType list(Field item);
DataType large_list(Field item);
DataType list_view(Field item);
DataType large_list_view(Field item);
DataType fixed_size_list(Field item, int32_t size);
DataType struct_(std::vector<Field> members);
DataType union_(UnionMode mode, std::vector<Field> members, std::vector<int8_t> type_ids = {});
DataType map(DataType key, DataType value, bool keys_sorted = false);
DataType dictionary(DataType index, DataType value, bool ordered = false);
DataType run_end_encoded(DataType run_ends, DataType values);

Field field(std::string name, DataType type, bool nullable = true, Metadata metadata = {});

// Kinds of types, as the layout and the accessors group them.
bool is_integer(TypeId id);
bool is_signed_integer(TypeId id);
bool is_decimal(TypeId id);
bool is_binary_like(TypeId id);  // Binary, Utf8 and their Large forms (offsets and data)
bool is_view(TypeId id);         // BinaryView, Utf8View
bool is_utf8(TypeId id);         // Utf8, LargeUtf8, Utf8View
bool is_list_like(TypeId id);    // List, LargeList, ListView, LargeListView, FixedSizeList, Map
// Bytes per value of a fixed-width type (Boolean counts as 0: it is bit-packed); 0 for others.
int32_t fixed_byte_width(const DataType& type);
int32_t integer_bit_width(TypeId id);

}  // namespace arrow
