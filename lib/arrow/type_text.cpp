/*
 * Renders a data type in two forms: a readable text and a JSON shape. arrow_type_text and the
 * helpers item_text and member_text call each other, so nested types unfold from the outside in.
 * arrow_type_shape recurses in the same way through field_shape and union_field_shapes, and falls
 * back on the text for types that shape_is_text accepts. Nothing is stored between calls; the
 * output depends on the type passed in alone.
 */
#include "lib/arrow/type_text.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace arrow {

namespace {

using Json = nlohmann::ordered_json;

// Puts a backslash before quotes and backslashes and copies other bytes as they are, so a"b
// becomes "a\"b". Going byte by byte does not disturb UTF-8, since the bytes of a multi-byte
// character are 0x80 or above and can't equal either ASCII mark.
std::string quote_text(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + '"';
}

// Returns a suffix that brings its own leading comma, or nothing for empty metadata, so callers
// append it without a test. Keys b=2 and a=1 give `, metadata: {"a": "1", "b": "2"}`.
std::string metadata_text(const Metadata& metadata) {
    if (metadata.empty()) return "";
    // Sorting a copy leaves the field's own order alone and makes the text independent of the
    // order in which distinct keys were added. The stable sort keeps entries with equal keys in
    // their given order.
    Metadata sorted = metadata;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string out = ", metadata: {";
    for (size_t i = 0; i < sorted.size(); ++i) {
        if (i > 0) out += ", ";
        out += quote_text(sorted[i].first) + ": " + quote_text(sorted[i].second);
    }
    return out + "}";
}

// The trailing space belongs to the prefix: the type text follows directly, and a nullable field
// leaves no gap.
std::string nullness(const Field& f) { return f.nullable ? "" : "non-null "; }

// A list's item: nullness, type, then the name when it isn't "item", then metadata.
std::string item_text(const Field& item) {
    // A nullable Int32 item called "item" reads `Int32`; a non-null one called "x" reads `non-null
    // Int32, field: 'x'`.
    std::string name = item.name == "item" ? "" : ", field: '" + item.name + "'";
    return nullness(item) + arrow_type_text(item.type) + name + metadata_text(item.metadata);
}

// Unlike item_text, the name comes first and is written whatever it is, as in `"id": non-null
// Int64`.
std::string member_text(const Field& f) {
    return quote_text(f.name) + ": " + nullness(f) + arrow_type_text(f.type) + metadata_text(f.metadata);
}

// Gives the bare name, to which arrow_type_text adds unit, precision or item where the type has
// them. Null means that the name isn't in this table; the matching case in arrow_type_text then
// spells it out itself.
const char* plain_name(TypeId id) {
    switch (id) {
        case TypeId::Null:
            return "Null";
        case TypeId::Boolean:
            return "Boolean";
        case TypeId::Int8:
            return "Int8";
        case TypeId::Int16:
            return "Int16";
        case TypeId::Int32:
            return "Int32";
        case TypeId::Int64:
            return "Int64";
        case TypeId::UInt8:
            return "UInt8";
        case TypeId::UInt16:
            return "UInt16";
        case TypeId::UInt32:
            return "UInt32";
        case TypeId::UInt64:
            return "UInt64";
        case TypeId::Float16:
            return "Float16";
        case TypeId::Float32:
            return "Float32";
        case TypeId::Float64:
            return "Float64";
        case TypeId::Date32:
            return "Date32";
        case TypeId::Date64:
            return "Date64";
        case TypeId::Binary:
            return "Binary";
        case TypeId::LargeBinary:
            return "LargeBinary";
        case TypeId::BinaryView:
            return "BinaryView";
        case TypeId::Utf8:
            return "Utf8";
        case TypeId::LargeUtf8:
            return "LargeUtf8";
        case TypeId::Utf8View:
            return "Utf8View";
        case TypeId::Time32:
            return "Time32";
        case TypeId::Time64:
            return "Time64";
        case TypeId::Duration:
            return "Duration";
        case TypeId::Decimal32:
            return "Decimal32";
        case TypeId::Decimal64:
            return "Decimal64";
        case TypeId::Decimal128:
            return "Decimal128";
        case TypeId::Decimal256:
            return "Decimal256";
        case TypeId::List:
            return "List";
        case TypeId::LargeList:
            return "LargeList";
        case TypeId::ListView:
            return "ListView";
        case TypeId::LargeListView:
            return "LargeListView";
        default:
            return nullptr;
    }
}

// The full word goes into the JSON shape, while the display text uses the short form from
// time_unit_text. The empty string is reached only by a value outside the enumerators.
const char* unit_word(TimeUnit unit) {
    switch (unit) {
        case TimeUnit::Second:
            return "Second";
        case TimeUnit::Millisecond:
            return "Millisecond";
        case TimeUnit::Microsecond:
            return "Microsecond";
        case TimeUnit::Nanosecond:
            return "Nanosecond";
    }
    return "";
}

// Types whose shape is their text.
bool shape_is_text(TypeId id) {
    switch (id) {
        case TypeId::Timestamp:
        case TypeId::List:
        case TypeId::LargeList:
        case TypeId::ListView:
        case TypeId::LargeListView:
        case TypeId::FixedSizeList:
        case TypeId::Struct:
        case TypeId::Union:
        case TypeId::Dictionary:
        case TypeId::Map:
        case TypeId::RunEndEncoded:
            return false;
        default:
            return true;
    }
}

}  // namespace

// The micro sign is not ASCII, so "µs" takes more bytes than it has characters; don't measure its
// width by its byte length.
const char* time_unit_text(TimeUnit unit) {
    switch (unit) {
        case TimeUnit::Second:
            return "s";
        case TimeUnit::Millisecond:
            return "ms";
        case TimeUnit::Microsecond:
            return "µs";
        case TimeUnit::Nanosecond:
            return "ns";
    }
    return "";
}

std::string arrow_type_text(const DataType& type) {
    // A std::string can't be built from a null pointer, so types missing from plain_name start
    // with an empty name. A type with neither a table entry nor a case below would print as an
    // empty text.
    const std::string name = plain_name(type.id) ? plain_name(type.id) : "";
    switch (type.id) {
        case TypeId::Timestamp: {
            std::string text = std::string("Timestamp(") + time_unit_text(type.time_unit);
            // The zone is written only when it is set: `Timestamp(ms)` against `Timestamp(ms,
            // "UTC")`.
            if (type.timezone) text += ", " + quote_text(*type.timezone);
            return text + ")";
        }
        case TypeId::Time32:
        case TypeId::Time64:
        case TypeId::Duration:
            return name + "(" + time_unit_text(type.time_unit) + ")";
        case TypeId::Interval: {
            // MonthDayNano is the fallback: a unit that is neither YearMonth nor DayTime prints as
            // that.
            const char* unit = type.interval_unit == IntervalUnit::YearMonth ? "YearMonth"
                               : type.interval_unit == IntervalUnit::DayTime ? "DayTime"
                                                                             : "MonthDayNano";
            return std::string("Interval(") + unit + ")";
        }
        case TypeId::FixedSizeBinary:
            return "FixedSizeBinary(" + std::to_string(type.byte_width) + ")";
        case TypeId::Decimal32:
        case TypeId::Decimal64:
        case TypeId::Decimal128:
        case TypeId::Decimal256:
            return name + "(" + std::to_string(type.precision) + ", " + std::to_string(type.scale) + ")";
        case TypeId::Dictionary:
            // Index and value are bare types, not fields, so no nullness, name or metadata
            // appears: `Dictionary(Int32, Utf8)`.
            return "Dictionary(" + arrow_type_text(type.index_type()) + ", " +
                   arrow_type_text(type.value_type()) + ")";
        case TypeId::List:
        case TypeId::LargeList:
        case TypeId::ListView:
        case TypeId::LargeListView:
            return name + "(" + item_text(type.item()) + ")";
        case TypeId::FixedSizeList:
            return "FixedSizeList(" + std::to_string(type.list_size) + " x " + item_text(type.item()) + ")";
        case TypeId::Struct: {
            std::string text = "Struct(";
            // The separator comes before every member but the first, so a struct without fields
            // prints `Struct()`.
            for (size_t i = 0; i < type.fields.size(); ++i)
                text += (i ? ", " : "") + member_text(type.fields[i]);
            return text + ")";
        }
        case TypeId::Union: {
            std::string text = type.union_mode == UnionMode::Dense ? "Union(Dense" : "Union(Sparse";
            // The mode already stands in front, so here every member gets a leading comma:
            // `Union(Dense, 0: ("a": Int32), 5: ("b": Utf8))`. The checked at() throws when there
            // are fewer type ids than fields.
            for (size_t i = 0; i < type.fields.size(); ++i)
                text +=
                    ", " + std::to_string(type.type_ids.at(i)) + ": (" + member_text(type.fields[i]) + ")";
            return text + ")";
        }
        case TypeId::Map:
            // The item is the entries field, written with member_text so that its name shows even
            // if it is "item".
            return "Map(" + member_text(type.item()) + (type.keys_sorted ? ", sorted)" : ", unsorted)");
        case TypeId::RunEndEncoded:
            return "RunEndEncoded(" + member_text(type.fields.at(0)) + ", " + member_text(type.fields.at(1)) +
                   ")";
        default:
            return name;
    }
}

// The ordered JSON type keeps insertion order, so "nullable" is written before "type":
// `{"nullable":true,"type":"Int32"}`. Changing the order of the assignments changes the serialized
// output.
Json field_shape(const Field& f) {
    Json shape = Json::object();
    shape["nullable"] = f.nullable;
    shape["type"] = arrow_type_shape(f.type);
    return shape;
}

// Each entry carries its type id because ids need not match positions: the second field may have
// id 5. As in the text form, a missing id makes at() throw.
Json union_field_shapes(const DataType& union_type) {
    Json shapes = Json::array();
    for (size_t i = 0; i < union_type.fields.size(); ++i) {
        Json entry = Json::object();
        entry["id"] = union_type.type_ids.at(i);
        entry["field"] = field_shape(union_type.fields[i]);
        shapes.push_back(std::move(entry));
    }
    return shapes;
}

// The result is a JSON string for types whose text says it all, such as "Decimal128(10, 2)", and
// otherwise an object with a single key that names the kind of type.
Json arrow_type_shape(const DataType& type) {
    if (shape_is_text(type.id)) return arrow_type_text(type);
    Json inner = Json::object();
    // Assigning through the key makes sure of an object; a braced key and value could be taken by
    // the JSON library for an array of two.
    auto one = [](const char* key, Json value) {
        Json shape = Json::object();
        shape[key] = std::move(value);
        return shape;
    };
    switch (type.id) {
        case TypeId::Timestamp:
            // Timestamps with different zones share one shape: `{"timestamp":"Millisecond"}`.
            return one("timestamp", unit_word(type.time_unit));
        case TypeId::List:
            return one("list", field_shape(type.item()));
        case TypeId::ListView:
            return one("list_view", field_shape(type.item()));
        case TypeId::LargeList:
            return one("large_list", field_shape(type.item()));
        case TypeId::LargeListView:
            return one("large_list_view", field_shape(type.item()));
        case TypeId::FixedSizeList:
            inner["size"] = type.list_size;
            inner["field"] = field_shape(type.item());
            return one("fixed_size_list", std::move(inner));
        case TypeId::Struct: {
            Json members = Json::array();
            // With names left out, the position in the array is what tells the members apart.
            for (const Field& f : type.fields) members.push_back(field_shape(f));
            return one("struct", std::move(members));
        }
        case TypeId::Union:
            inner["mode"] = type.union_mode == UnionMode::Dense ? "Dense" : "Sparse";
            inner["fields"] = union_field_shapes(type);
            return one("union", std::move(inner));
        case TypeId::Dictionary:
            inner["key"] = arrow_type_shape(type.index_type());
            inner["value"] = arrow_type_shape(type.value_type());
            return one("dictionary", std::move(inner));
        case TypeId::Map:
            inner["sorted"] = type.keys_sorted;
            inner["field"] = field_shape(type.item());
            return one("map", std::move(inner));
        // Only run-end encoded types should arrive here, since shape_is_text has turned the others
        // away; the first field holds the run ends, the second the values.
        default:
            inner["run_ends"] = field_shape(type.fields.at(0));
            inner["values"] = field_shape(type.fields.at(1));
            return one("run_end_encoded", std::move(inner));
    }
}

}  // namespace arrow
