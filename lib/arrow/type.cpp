/*
 * Builds DataType values and answers questions about them. The factories start from a type with
 * just its id set, then fill in the members that this kind uses, so the rest keep their defaults
 * and equality can compare every member whatever the kind. Nested factories also fix the order of
 * the children, which item(), index_type() and value_type() read by position. The predicates and
 * width functions at the end work from the id, and fixed_byte_width also reads the type's
 * parameters where the width depends on them.
 */
#include "lib/arrow/type.h"

namespace arrow {

// Written out: a defaulted comparison of this recursive type overflows some compilers.
bool DataType::operator==(const DataType& other) const {
    // A member added to DataType must be added here by hand, or types that differ in it compare
    // equal. Comparing fields calls Field's own equality, which comes back here for the child
    // types. That makes it strict: a list whose item is named "item" differs from one with
    // "element", and metadata in another order differs too.
    return id == other.id && time_unit == other.time_unit && interval_unit == other.interval_unit &&
           timezone == other.timezone && byte_width == other.byte_width && precision == other.precision &&
           scale == other.scale && list_size == other.list_size && keys_sorted == other.keys_sorted &&
           ordered == other.ordered && union_mode == other.union_mode && type_ids == other.type_ids &&
           fields == other.fields && dictionary == other.dictionary;
}

namespace {

// The starting point for the factories below; members that don't apply to the id must stay at
// their defaults, or two equal types would compare unequal.
DataType of(TypeId id) {
    DataType type;
    type.id = id;
    return type;
}

DataType with_unit(TypeId id, TimeUnit unit) {
    DataType type = of(id);
    type.time_unit = unit;
    return type;
}

// The item becomes fields[0], where DataType::item() looks for it.
DataType with_item(TypeId id, Field item) {
    DataType type = of(id);
    type.fields.push_back(std::move(item));
    return type;
}

}  // namespace

DataType null() { return of(TypeId::Null); }
DataType boolean() { return of(TypeId::Boolean); }
DataType int8() { return of(TypeId::Int8); }
DataType int16() { return of(TypeId::Int16); }
DataType int32() { return of(TypeId::Int32); }
DataType int64() { return of(TypeId::Int64); }
DataType uint8() { return of(TypeId::UInt8); }
DataType uint16() { return of(TypeId::UInt16); }
DataType uint32() { return of(TypeId::UInt32); }
DataType uint64() { return of(TypeId::UInt64); }
DataType float16() { return of(TypeId::Float16); }
DataType float32() { return of(TypeId::Float32); }
DataType float64() { return of(TypeId::Float64); }
DataType date32() { return of(TypeId::Date32); }
DataType date64() { return of(TypeId::Date64); }
DataType time32(TimeUnit unit) { return with_unit(TypeId::Time32, unit); }
DataType time64(TimeUnit unit) { return with_unit(TypeId::Time64, unit); }
DataType duration(TimeUnit unit) { return with_unit(TypeId::Duration, unit); }
DataType binary() { return of(TypeId::Binary); }
DataType large_binary() { return of(TypeId::LargeBinary); }
DataType binary_view() { return of(TypeId::BinaryView); }
DataType utf8() { return of(TypeId::Utf8); }
DataType large_utf8() { return of(TypeId::LargeUtf8); }
DataType utf8_view() { return of(TypeId::Utf8View); }

// Without a zone the member stays nullopt, which makes a different type from one with "UTC".
DataType timestamp(TimeUnit unit, std::optional<std::string> timezone) {
    DataType type = with_unit(TypeId::Timestamp, unit);
    type.timezone = std::move(timezone);
    return type;
}

DataType interval(IntervalUnit unit) {
    DataType type = of(TypeId::Interval);
    type.interval_unit = unit;
    return type;
}

DataType fixed_size_binary(int32_t byte_width) {
    DataType type = of(TypeId::FixedSizeBinary);
    type.byte_width = byte_width;
    return type;
}

// The id picks the storage width, independently of the precision: Decimal256 with precision 5 and
// scale -2 still takes 32 bytes per value. A negative scale is kept as given.
DataType decimal(TypeId id, int32_t precision, int32_t scale) {
    DataType type = of(id);
    type.precision = precision;
    type.scale = scale;
    return type;
}

DataType decimal128(int32_t precision, int32_t scale) {
    return decimal(TypeId::Decimal128, precision, scale);
}

DataType list(Field item) { return with_item(TypeId::List, std::move(item)); }
DataType large_list(Field item) { return with_item(TypeId::LargeList, std::move(item)); }
DataType list_view(Field item) { return with_item(TypeId::ListView, std::move(item)); }
DataType large_list_view(Field item) { return with_item(TypeId::LargeListView, std::move(item)); }

DataType fixed_size_list(Field item, int32_t size) {
    DataType type = with_item(TypeId::FixedSizeList, std::move(item));
    type.list_size = size;
    return type;
}

DataType struct_(std::vector<Field> members) {
    DataType type = of(TypeId::Struct);
    type.fields = std::move(members);
    return type;
}

// Ids that are passed in are kept as they are and must match the members one to one; this isn't
// checked here.
DataType union_(UnionMode mode, std::vector<Field> members, std::vector<int8_t> type_ids) {
    DataType type = of(TypeId::Union);
    type.union_mode = mode;
    // Without ids the members are numbered by position, so two members get 0 and 1. This has to
    // come before members is moved from, as it needs their count. An int8_t holds the positions 0
    // to 127.
    if (type_ids.empty())
        for (size_t i = 0; i < members.size(); ++i) type_ids.push_back(static_cast<int8_t>(i));
    type.type_ids = std::move(type_ids);
    type.fields = std::move(members);
    return type;
}

// A map is built as a list of key-value structs: item() gives the "entries" field, whose type has
// the key as fields[0] and the value as fields[1].
DataType map(DataType key, DataType value, bool keys_sorted) {
    // Entries and keys are non-null, and only the value may be null. The field names are part of
    // equality, so a map built elsewhere with other names is a different type.
    DataType entries = struct_({field("key", std::move(key), false), field("value", std::move(value))});
    DataType type = with_item(TypeId::Map, field("entries", std::move(entries), false));
    type.keys_sorted = keys_sorted;
    return type;
}

DataType dictionary(DataType index, DataType value, bool ordered) {
    DataType type = of(TypeId::Dictionary);
    // Index first, then value, as index_type() and value_type() expect. They are bare types
    // without a name or nullability, and fields stays empty, so code that walks the children
    // through fields doesn't reach them.
    type.dictionary.push_back(std::move(index));
    type.dictionary.push_back(std::move(value));
    type.ordered = ordered;
    return type;
}

DataType run_end_encoded(DataType run_ends, DataType values) {
    DataType type = of(TypeId::RunEndEncoded);
    // Run ends must come before values, since the children are told apart by position. They are
    // non-null; a null run is expressed in the values, which are nullable.
    type.fields.push_back(field("run_ends", std::move(run_ends), false));
    type.fields.push_back(field("values", std::move(values)));
    return type;
}

Field field(std::string name, DataType type, bool nullable, Metadata metadata) {
    return Field{std::move(name), std::move(type), nullable, std::move(metadata)};
}

// Rests on the switch in integer_bit_width, so a new integer type added there counts as an integer
// here too.
bool is_integer(TypeId id) { return integer_bit_width(id) != 0; }

// False for anything that isn't an integer as well, so a false result alone doesn't mean unsigned.
bool is_signed_integer(TypeId id) {
    return id == TypeId::Int8 || id == TypeId::Int16 || id == TypeId::Int32 || id == TypeId::Int64;
}

bool is_decimal(TypeId id) {
    return id == TypeId::Decimal32 || id == TypeId::Decimal64 || id == TypeId::Decimal128 ||
           id == TypeId::Decimal256;
}

bool is_binary_like(TypeId id) {
    return id == TypeId::Binary || id == TypeId::LargeBinary || id == TypeId::Utf8 || id == TypeId::LargeUtf8;
}

bool is_view(TypeId id) { return id == TypeId::BinaryView || id == TypeId::Utf8View; }

// Cuts across the two groups above: Utf8 and LargeUtf8 are also binary-like, and Utf8View is also
// a view.
bool is_utf8(TypeId id) { return id == TypeId::Utf8 || id == TypeId::LargeUtf8 || id == TypeId::Utf8View; }

// Map belongs here because it too keeps a single child, its entries, in fields[0]; so item() works
// for all six.
bool is_list_like(TypeId id) {
    return id == TypeId::List || id == TypeId::LargeList || id == TypeId::ListView ||
           id == TypeId::LargeListView || id == TypeId::FixedSizeList || id == TypeId::Map;
}

// 0 means "not an integer". Boolean gives 0, and so do dates and times, although their values are
// stored as integers.
int32_t integer_bit_width(TypeId id) {
    switch (id) {
        case TypeId::Int8:
        case TypeId::UInt8:
            return 8;
        case TypeId::Int16:
        case TypeId::UInt16:
            return 16;
        case TypeId::Int32:
        case TypeId::UInt32:
            return 32;
        case TypeId::Int64:
        case TypeId::UInt64:
            return 64;
        default:
            return 0;
    }
}

// Integers are worked out from their bit width, so Int16 gives 16 / 8 = 2. A dictionary gives 0
// even though its indices have a fixed width; for that, pass its index_type().
int32_t fixed_byte_width(const DataType& type) {
    if (is_integer(type.id)) return integer_bit_width(type.id) / 8;
    switch (type.id) {
        case TypeId::Float16:
            return 2;
        case TypeId::Float32:
        case TypeId::Date32:
        case TypeId::Decimal32:
            return 4;
        case TypeId::Float64:
        case TypeId::Date64:
        case TypeId::Timestamp:
        case TypeId::Duration:
        case TypeId::Decimal64:
            return 8;
        case TypeId::Time32:
            return 4;
        case TypeId::Time64:
            return 8;
        case TypeId::Decimal128:
            return 16;
        case TypeId::Decimal256:
            return 32;
        case TypeId::FixedSizeBinary:
            // The width comes from the type itself, so a FixedSizeBinary of width 0 gives the same
            // 0 as a type without a fixed width.
            return type.byte_width;
        case TypeId::Interval:
            switch (type.interval_unit) {
                case IntervalUnit::YearMonth:
                    return 4;
                case IntervalUnit::DayTime:
                    return 8;
                case IntervalUnit::MonthDayNano:
                    return 16;
            }
            // Reached when interval_unit holds none of the three units. With no default in the
            // inner switch, compilers can warn when a unit is added but not handled.
            return 0;
        default:
            return 0;
    }
}

}  // namespace arrow
