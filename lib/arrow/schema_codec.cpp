/*
 * Translates schemas between the flatbuffer form of the IPC format and the program's own types, in
 * both directions. Reading walks the tree of fields from the top, decodes the children of a field
 * before its type, and collects dictionary ids in the order in which it meets them. Writing walks
 * the same tree and numbers the dictionaries in that order. A dictionary field takes more care
 * than others: its flatbuffer field describes the type of the values, with the index type kept in
 * a separate table. Unknown or inconsistent input becomes an error that names the field.
 */
#include "lib/arrow/schema_codec.h"

#include <set>
#include <string>

namespace arrow::ipc {

namespace {

using base::fail;
using FbFields = flatbuffers::Vector<flatbuffers::Offset<fb::Field>>;
using FbMetadata = flatbuffers::Vector<flatbuffers::Offset<fb::KeyValue>>;

// An absent string and an empty one both read as empty text, which lets the writer leave out an
// empty field name.
std::string text_of(const flatbuffers::String* text) { return text ? text->str() : std::string(); }

// Entries keep their order, and a key that comes twice stays twice.
Metadata decode_metadata(const FbMetadata* entries) {
    Metadata metadata;
    if (entries == nullptr) return metadata;
    for (const fb::KeyValue* entry : *entries)
        metadata.emplace_back(text_of(entry->key()), text_of(entry->value()));
    return metadata;
}

// Flatbuffer verification doesn't check that an enum value is a known one, so a stray value gets
// past the switch and is refused at the end.
base::Result<TimeUnit> decode_unit(fb::TimeUnit unit) {
    switch (unit) {
        case fb::TimeUnit::SECOND:
            return TimeUnit::Second;
        case fb::TimeUnit::MILLISECOND:
            return TimeUnit::Millisecond;
        case fb::TimeUnit::MICROSECOND:
            return TimeUnit::Microsecond;
        case fb::TimeUnit::NANOSECOND:
            return TimeUnit::Nanosecond;
    }
    return fail("unknown time unit " + std::to_string(static_cast<int>(unit)));
}

// Also decodes the index type of a dictionary. A width the format doesn't use, such as 24, is an
// error and is not rounded up.
base::Result<DataType> decode_int(const fb::Int* spec) {
    if (spec == nullptr) return fail("an Int type has no parameters");
    bool is_signed = spec->is_signed();
    switch (spec->bit_width()) {
        case 8:
            return is_signed ? int8() : uint8();
        case 16:
            return is_signed ? int16() : uint16();
        case 32:
            return is_signed ? int32() : uint32();
        case 64:
            return is_signed ? int64() : uint64();
        default:
            return fail("an Int type has the bit width " + std::to_string(spec->bit_width()));
    }
}

// The highest precision for each width is the number of digits that fit whatever they are. For 32
// bits, nine nines are 999999999 and lie below 2^31 = 2147483648, while ten nines don't.
base::Result<DataType> decode_decimal(const fb::Decimal* spec) {
    if (spec == nullptr) return fail("a Decimal type has no parameters");
    TypeId id;
    int32_t max_precision;
    switch (spec->bit_width()) {
        case 32:
            id = TypeId::Decimal32, max_precision = 9;
            break;
        case 64:
            id = TypeId::Decimal64, max_precision = 18;
            break;
        case 128:
            id = TypeId::Decimal128, max_precision = 38;
            break;
        case 256:
            id = TypeId::Decimal256, max_precision = 76;
            break;
        default:
            return fail("a Decimal type has the bit width " + std::to_string(spec->bit_width()));
    }
    // The bound depends on the width: a precision of 10 is refused with 32 bits and accepted with
    // 64. Zero digits are refused for every width.
    if (spec->precision() < 1 || spec->precision() > max_precision)
        return fail("a Decimal type has the precision " + std::to_string(spec->precision()));
    // A cell's text has about |scale| more characters than digits, so the scale is bounded like
    // the precision.
    if (spec->scale() < -max_precision || spec->scale() > max_precision)
        return fail("a Decimal type has the scale " + std::to_string(spec->scale()) + ", outside -" +
                    std::to_string(max_precision) + " to " + std::to_string(max_precision));
    return decimal(id, spec->precision(), spec->scale());
}

// Type ids are optional. When they are listed there must be one for each member, in the members'
// order; when not, `ids` goes on empty.
base::Result<DataType> decode_union(const fb::Union* spec, std::vector<Field> members) {
    if (spec == nullptr) return fail("a Union type has no parameters");
    if (spec->mode() != fb::UnionMode::Sparse && spec->mode() != fb::UnionMode::Dense)
        return fail("unknown union mode");
    UnionMode mode = spec->mode() == fb::UnionMode::Dense ? UnionMode::Dense : UnionMode::Sparse;
    std::vector<int8_t> ids;
    if (spec->type_ids() != nullptr) {
        if (spec->type_ids()->size() != members.size())
            return fail("a Union type has a type id count unlike its members");
        std::set<int32_t> seen;
        for (int32_t id : *spec->type_ids()) {
            // The range is tested first, so just ids that fit an int8_t enter the set. A repeated
            // id would stand for two members: with 0, 5, 5 the third insert fails and the type is
            // refused.
            if (id < 0 || id > 127 || !seen.insert(id).second)
                return fail("a Union type has the bad or repeated type id " + std::to_string(id));
            ids.push_back(static_cast<int8_t>(id));
        }
    } else if (members.size() > 128) {
        // In the Arrow format, members without listed ids take their positions as ids, and 0 to
        // 127 has room for 128 of them.
        return fail("a Union type has more than 128 members");
    }
    return union_(mode, std::move(members), std::move(ids));
}

// Takes the type by value and gives it back when the count fits, so a caller can move it through
// the check. `name` is used for the error alone.
base::Result<DataType> need_children(DataType type, size_t count, const char* name) {
    if (type.fields.size() != count)
        return fail(std::string("a ") + name + " type has " + std::to_string(type.fields.size()) +
                    " children");
    return type;
}

// Turns the type tag and its parameter table into a DataType, with the children already decoded.
// For a dictionary field the result is the type of the values; `decode_field` wraps it afterwards.
// The parameter table can be absent although the tag is set. Where the format has defaults for the
// parameters, those are used, and types that can't do without parameters are refused.
base::Result<DataType> decode_type(const fb::Field& f, std::vector<Field> children) {
    switch (f.type_type()) {
        case fb::Type::Null:
            return null();
        case fb::Type::Bool:
            return boolean();
        case fb::Type::Int:
            return decode_int(f.type_as_Int());
        case fb::Type::FloatingPoint: {
            const fb::FloatingPoint* spec = f.type_as_FloatingPoint();
            // HALF is the value the format gives to a precision that isn't stated.
            fb::Precision precision = spec ? spec->precision() : fb::Precision::HALF;
            switch (precision) {
                case fb::Precision::HALF:
                    return float16();
                case fb::Precision::SINGLE:
                    return float32();
                case fb::Precision::DOUBLE:
                    return float64();
            }
            return fail("unknown floating-point precision");
        }
        case fb::Type::Binary:
            return binary();
        case fb::Type::LargeBinary:
            return large_binary();
        case fb::Type::BinaryView:
            return binary_view();
        case fb::Type::Utf8:
            return utf8();
        case fb::Type::LargeUtf8:
            return large_utf8();
        case fb::Type::Utf8View:
            return utf8_view();
        case fb::Type::FixedSizeBinary: {
            const fb::FixedSizeBinary* spec = f.type_as_FixedSizeBinary();
            // A width of zero is accepted; only negative ones are refused.
            if (spec == nullptr || spec->byte_width() < 0)
                return fail("a FixedSizeBinary type has a bad width");
            return fixed_size_binary(spec->byte_width());
        }
        case fb::Type::Decimal:
            return decode_decimal(f.type_as_Decimal());
        case fb::Type::Date: {
            const fb::Date* spec = f.type_as_Date();
            // Without a stated unit a date counts milliseconds, so it becomes a date64 and not a
            // date32.
            fb::DateUnit unit = spec ? spec->unit() : fb::DateUnit::MILLISECOND;
            if (unit == fb::DateUnit::DAY) return date32();
            if (unit == fb::DateUnit::MILLISECOND) return date64();
            return fail("unknown date unit");
        }
        case fb::Type::Time: {
            const fb::Time* spec = f.type_as_Time();
            auto unit = decode_unit(spec ? spec->unit() : fb::TimeUnit::MILLISECOND);
            if (!unit) return std::unexpected(unit.error());
            int32_t width = spec ? spec->bit_width() : 32;
            // The width has to suit the unit. A day has 86400000 milliseconds, which fit in 32
            // bits, but 86400000000 microseconds, which don't. So seconds with 64 bits and
            // microseconds with 32 are both refused.
            bool short_unit = *unit == TimeUnit::Second || *unit == TimeUnit::Millisecond;
            if (width == 32 && short_unit) return time32(*unit);
            if (width == 64 && !short_unit) return time64(*unit);
            return fail("a Time type has the bit width " + std::to_string(width) + " for its unit");
        }
        case fb::Type::Timestamp: {
            const fb::Timestamp* spec = f.type_as_Timestamp();
            auto unit = decode_unit(spec ? spec->unit() : fb::TimeUnit::SECOND);
            if (!unit) return std::unexpected(unit.error());
            // Stays unset when no zone is stated, which differs from a zone stated as an empty
            // string.
            std::optional<std::string> zone;
            if (spec && spec->timezone()) zone = spec->timezone()->str();
            return timestamp(*unit, std::move(zone));
        }
        case fb::Type::Duration: {
            const fb::Duration* spec = f.type_as_Duration();
            auto unit = decode_unit(spec ? spec->unit() : fb::TimeUnit::MILLISECOND);
            if (!unit) return std::unexpected(unit.error());
            return duration(*unit);
        }
        case fb::Type::Interval: {
            const fb::Interval* spec = f.type_as_Interval();
            switch (spec ? spec->unit() : fb::IntervalUnit::YEAR_MONTH) {
                case fb::IntervalUnit::YEAR_MONTH:
                    return interval(IntervalUnit::YearMonth);
                case fb::IntervalUnit::DAY_TIME:
                    return interval(IntervalUnit::DayTime);
                case fb::IntervalUnit::MONTH_DAY_NANO:
                    return interval(IntervalUnit::MonthDayNano);
            }
            return fail("unknown interval unit");
        }
        case fb::Type::List:
        case fb::Type::LargeList:
        case fb::Type::ListView:
        case fb::Type::LargeListView: {
            // The four list kinds share this check, because the tag alone tells them apart and
            // they have no parameters to read.
            if (children.size() != 1) return fail("a list type needs one child");
            fb::Type t = f.type_type();
            if (t == fb::Type::List) return list(std::move(children[0]));
            if (t == fb::Type::LargeList) return large_list(std::move(children[0]));
            if (t == fb::Type::ListView) return list_view(std::move(children[0]));
            return large_list_view(std::move(children[0]));
        }
        case fb::Type::FixedSizeList: {
            const fb::FixedSizeList* spec = f.type_as_FixedSizeList();
            if (children.size() != 1) return fail("a fixed-size list type needs one child");
            // A list size of zero is valid. The size has no usable default, so a missing table is
            // an error here.
            if (spec == nullptr || spec->list_size() < 0)
                return fail("a fixed-size list type has a bad size");
            return fixed_size_list(std::move(children[0]), spec->list_size());
        }
        case fb::Type::Struct_:
            return struct_(std::move(children));
        case fb::Type::Union:
            return decode_union(f.type_as_Union(), std::move(children));
        case fb::Type::Map: {
            // The sole child is the struct of entries, and its two fields are the key and the
            // value, in that order. The count is tested first, so `children[0]` is not touched
            // when there are no children.
            if (children.size() != 1 || children[0].type.id != TypeId::Struct ||
                children[0].type.fields.size() != 2)
                return fail("a map type needs one child, a struct of a key and a value");
            DataType type;
            type.id = TypeId::Map;
            // Without a parameter table the keys count as unsorted.
            type.keys_sorted = f.type_as_Map() && f.type_as_Map()->keys_sorted();
            type.fields = std::move(children);
            return type;
        }
        case fb::Type::RunEndEncoded: {
            DataType type;
            type.id = TypeId::RunEndEncoded;
            type.fields = std::move(children);
            // The two children are the run ends and then the values, so the count must be known
            // before `fields[0]` is looked at.
            auto checked = need_children(std::move(type), 2, "run-end encoded");
            if (!checked) return checked;
            TypeId ends = checked->fields[0].type.id;
            // Unsigned and 8-bit run ends are refused. The values may have any type.
            if (ends != TypeId::Int16 && ends != TypeId::Int32 && ends != TypeId::Int64)
                return fail("run ends must be Int16, Int32 or Int64");
            return checked;
        }
        case fb::Type::NONE:
            return fail("a field has no type");
    }
    // Reached by a type tag this schema doesn't know, since verification lets unknown union tags
    // pass.
    return fail("unknown type " + std::to_string(static_cast<int>(f.type_type())));
}

// Searches the type and everything nested in it, and stops at the first dictionary. A list of
// structs with one dictionary field gives true.
bool holds_dictionary(const DataType& type) {
    if (type.id == TypeId::Dictionary) return true;
    for (const Field& child : type.fields)
        if (holds_dictionary(child.type)) return true;
    return false;
}

// Declared ahead because fields and their children are decoded by two functions that call each
// other.
base::Result<Field> decode_field(const fb::Field& f, int depth, std::vector<int64_t>& dictionary_ids,
                                 bool inside_dictionary);

// Decodes the fields of the schema or the children of one field. `ids` is one list for the whole
// schema, passed down so that ids are added in the order of the walk. An absent vector means no
// fields, and the first field that fails ends the walk.
base::Result<std::vector<Field>> decode_fields(const FbFields* fields, int depth, std::vector<int64_t>& ids,
                                               bool inside_dictionary) {
    std::vector<Field> result;
    if (fields == nullptr) return result;
    // Bounds the recursion for input that nests without end. With a limit of 2, the schema's own
    // fields are read at depth 2 and their children at 1, and a vector of children below those
    // meets 0 and is refused.
    if (depth <= 0) return fail("types are nested too deeply");
    result.reserve(fields->size());
    for (const fb::Field* f : *fields) {
        auto decoded = decode_field(*f, depth - 1, ids, inside_dictionary);
        if (!decoded) return std::unexpected(decoded.error());
        result.push_back(std::move(*decoded));
    }
    return result;
}

// The children are decoded first, then the type that holds them, and last the dictionary around it
// if there is one. `inside_dictionary` is true below a dictionary field and stays true for
// everything nested deeper.
base::Result<Field> decode_field(const fb::Field& f, int depth, std::vector<int64_t>& dictionary_ids,
                                 bool inside_dictionary) {
    Field result;
    result.name = text_of(f.name());
    result.nullable = f.nullable();
    result.metadata = decode_metadata(f.custom_metadata());
    const fb::DictionaryEncoding* encoding = f.dictionary();
    // Tested before the id is noted and before any child is read. It catches a dictionary at any
    // depth below another, for example in a struct that is a dictionary's value type.
    if (encoding && inside_dictionary)
        return fail("field `" + result.name + "`: a dictionary's values can't hold another dictionary");
    // A dictionary field's own id comes before the ids of any field inside it.
    if (encoding) dictionary_ids.push_back(encoding->id());
    auto children = decode_fields(f.children(), depth, dictionary_ids, inside_dictionary || encoding);
    // Each level puts its own field name on the error, so a failure deep in a nested type tells
    // which fields lead to it.
    if (!children) return fail(base::with_context("field `" + result.name + "`", children.error()).message);
    auto type = decode_type(f, std::move(*children));
    if (!type) return fail(base::with_context("field `" + result.name + "`", type.error()).message);
    if (!encoding) {
        result.type = std::move(*type);
        return result;
    }
    // The format takes a missing index type to mean signed 32-bit integers.
    DataType index = int32();
    if (encoding->index_type()) {
        auto decoded = decode_int(encoding->index_type());
        if (!decoded) return fail(base::with_context("field `" + result.name + "`", decoded.error()).message);
        index = std::move(*decoded);
    }
    // `type` was decoded from the field itself and describes the values; the index comes from the
    // encoding table. The two are joined here into one dictionary type.
    result.type = dictionary(std::move(index), std::move(*type), encoding->is_ordered());
    return result;
}

// Writing.

flatbuffers::Offset<FbMetadata> encode_metadata(flatbuffers::FlatBufferBuilder& b, const Metadata& metadata) {
    // Empty metadata is left out of the flatbuffer, and `decode_metadata` reads a missing vector
    // as empty again.
    if (metadata.empty()) return 0;
    std::vector<flatbuffers::Offset<fb::KeyValue>> entries;
    for (const auto& [key, value] : metadata)
        entries.push_back(fb::CreateKeyValue(b, b.CreateString(key), b.CreateString(value)));
    return b.CreateVector(entries);
}

fb::TimeUnit encode_unit(TimeUnit unit) {
    switch (unit) {
        case TimeUnit::Second:
            return fb::TimeUnit::SECOND;
        case TimeUnit::Millisecond:
            return fb::TimeUnit::MILLISECOND;
        case TimeUnit::Microsecond:
            return fb::TimeUnit::MICROSECOND;
        case TimeUnit::Nanosecond:
            return fb::TimeUnit::NANOSECOND;
    }
    return fb::TimeUnit::SECOND;
}

// The two halves of a flatbuffer union: the tag and the table it belongs to. They must match,
// because a reader picks the table's type by the tag.
struct EncodedType {
    fb::Type kind;
    flatbuffers::Offset<void> spec;
};

// The inverse of `decode_type`, but for one type without its children, which `encode_field`
// writes. Each type gets a parameter table, even where that table is empty.
EncodedType encode_type(flatbuffers::FlatBufferBuilder& b, const DataType& type) {
    // Drops the table's type from the offset, since a union field stores an untyped one.
    auto as = [](auto offset) { return offset.Union(); };
    // Handles the integer types together, so they have no cases in the switch below.
    if (is_integer(type.id))
        return {fb::Type::Int, as(fb::CreateInt(b, integer_bit_width(type.id), is_signed_integer(type.id)))};
    switch (type.id) {
        case TypeId::Null:
            return {fb::Type::Null, as(fb::CreateNull(b))};
        case TypeId::Boolean:
            return {fb::Type::Bool, as(fb::CreateBool(b))};
        case TypeId::Float16:
            return {fb::Type::FloatingPoint, as(fb::CreateFloatingPoint(b, fb::Precision::HALF))};
        case TypeId::Float32:
            return {fb::Type::FloatingPoint, as(fb::CreateFloatingPoint(b, fb::Precision::SINGLE))};
        case TypeId::Float64:
            return {fb::Type::FloatingPoint, as(fb::CreateFloatingPoint(b, fb::Precision::DOUBLE))};
        case TypeId::Date32:
            return {fb::Type::Date, as(fb::CreateDate(b, fb::DateUnit::DAY))};
        case TypeId::Date64:
            return {fb::Type::Date, as(fb::CreateDate(b, fb::DateUnit::MILLISECOND))};
        case TypeId::Time32:
            return {fb::Type::Time, as(fb::CreateTime(b, encode_unit(type.time_unit), 32))};
        case TypeId::Time64:
            return {fb::Type::Time, as(fb::CreateTime(b, encode_unit(type.time_unit), 64))};
        case TypeId::Timestamp: {
            // A timestamp without a zone leaves the string out and doesn't write an empty one, so
            // that reading gives back an unset zone. The string is finished before the table that
            // refers to it.
            auto zone = type.timezone ? b.CreateString(*type.timezone) : 0;
            return {fb::Type::Timestamp, as(fb::CreateTimestamp(b, encode_unit(type.time_unit), zone))};
        }
        case TypeId::Duration:
            return {fb::Type::Duration, as(fb::CreateDuration(b, encode_unit(type.time_unit)))};
        case TypeId::Interval: {
            // A unit that is neither YearMonth nor DayTime is written as MONTH_DAY_NANO.
            fb::IntervalUnit unit =
                type.interval_unit == IntervalUnit::YearMonth ? fb::IntervalUnit::YEAR_MONTH
                : type.interval_unit == IntervalUnit::DayTime ? fb::IntervalUnit::DAY_TIME
                                                              : fb::IntervalUnit::MONTH_DAY_NANO;
            return {fb::Type::Interval, as(fb::CreateInterval(b, unit))};
        }
        case TypeId::Binary:
            return {fb::Type::Binary, as(fb::CreateBinary(b))};
        case TypeId::LargeBinary:
            return {fb::Type::LargeBinary, as(fb::CreateLargeBinary(b))};
        case TypeId::BinaryView:
            return {fb::Type::BinaryView, as(fb::CreateBinaryView(b))};
        case TypeId::Utf8:
            return {fb::Type::Utf8, as(fb::CreateUtf8(b))};
        case TypeId::LargeUtf8:
            return {fb::Type::LargeUtf8, as(fb::CreateLargeUtf8(b))};
        case TypeId::Utf8View:
            return {fb::Type::Utf8View, as(fb::CreateUtf8View(b))};
        case TypeId::FixedSizeBinary:
            return {fb::Type::FixedSizeBinary, as(fb::CreateFixedSizeBinary(b, type.byte_width))};
        case TypeId::Decimal32:
        case TypeId::Decimal64:
        case TypeId::Decimal128:
        case TypeId::Decimal256: {
            // The format states the width in bits: the 16 bytes of a Decimal128 become 128, one of
            // the widths `decode_decimal` knows.
            int32_t width = fixed_byte_width(type) * 8;
            return {fb::Type::Decimal, as(fb::CreateDecimal(b, type.precision, type.scale, width))};
        }
        case TypeId::List:
            return {fb::Type::List, as(fb::CreateList(b))};
        case TypeId::LargeList:
            return {fb::Type::LargeList, as(fb::CreateLargeList(b))};
        case TypeId::ListView:
            return {fb::Type::ListView, as(fb::CreateListView(b))};
        case TypeId::LargeListView:
            return {fb::Type::LargeListView, as(fb::CreateLargeListView(b))};
        case TypeId::FixedSizeList:
            return {fb::Type::FixedSizeList, as(fb::CreateFixedSizeList(b, type.list_size))};
        case TypeId::Struct:
            return {fb::Type::Struct_, as(fb::CreateStruct_(b))};
        case TypeId::Union: {
            // The format stores type ids as 32-bit integers, so the 8-bit ones are widened in a
            // copy.
            std::vector<int32_t> ids(type.type_ids.begin(), type.type_ids.end());
            fb::UnionMode mode =
                type.union_mode == UnionMode::Dense ? fb::UnionMode::Dense : fb::UnionMode::Sparse;
            return {fb::Type::Union, as(fb::CreateUnion(b, mode, b.CreateVector(ids)))};
        }
        case TypeId::Map:
            return {fb::Type::Map, as(fb::CreateMap(b, type.keys_sorted))};
        case TypeId::RunEndEncoded:
            return {fb::Type::RunEndEncoded, as(fb::CreateRunEndEncoded(b))};
        default:
            // A dictionary type has no tag of its own and would end here, but `encode_field`
            // passes the type of its values instead. Reading refuses a field with this tag.
            return {fb::Type::NONE, 0};
    }
}

// Declared ahead for the same mutual recursion as on the reading side.
base::Result<flatbuffers::Offset<fb::Field>> encode_field(flatbuffers::FlatBufferBuilder& b, const Field& f,
                                                          int64_t& next_id);

// Encodes all fields before it creates their vector, as the vector stores offsets to finished
// tables. `next_id` is shared by the whole walk. A type without children gets an empty vector.
base::Result<flatbuffers::Offset<FbFields>> encode_fields(flatbuffers::FlatBufferBuilder& b,
                                                          const std::vector<Field>& fields,
                                                          int64_t& next_id) {
    std::vector<flatbuffers::Offset<fb::Field>> encoded;
    for (const Field& f : fields) {
        auto one = encode_field(b, f, next_id);
        if (!one) return std::unexpected(one.error());
        encoded.push_back(*one);
    }
    return b.CreateVector(encoded);
}

// Writes the parts from the inside out: dictionary encoding, children, name and type must be
// finished before the field's table can refer to them. An error from a child is passed on as it
// is.
base::Result<flatbuffers::Offset<fb::Field>> encode_field(flatbuffers::FlatBufferBuilder& b, const Field& f,
                                                          int64_t& next_id) {
    const bool dictionary_encoded = f.type.id == TypeId::Dictionary;
    // A dictionary field is written as a field of its value type, so the children and the type
    // below are those of the values. The encoding table is what marks it as a dictionary.
    const DataType& type = dictionary_encoded ? f.type.value_type() : f.type;
    // The same rule as in `decode_field`, so that no schema is written that reading would refuse.
    if (dictionary_encoded && holds_dictionary(type))
        return fail("field `" + f.name + "`: a dictionary's values can't hold another dictionary");
    if (dictionary_encoded && !is_integer(f.type.index_type().id))
        return fail("field `" + f.name + "`: a dictionary index type must be an integer");
    flatbuffers::Offset<fb::DictionaryEncoding> encoding = 0;
    if (dictionary_encoded) {
        const DataType& index = f.type.index_type();
        auto index_spec = fb::CreateInt(b, integer_bit_width(index.id), is_signed_integer(index.id));
        // The id is taken before the children are visited, which gives the order in which
        // `decode_field` collects them. A struct with two dictionary fields, followed by a
        // dictionary column, gets 0 and 1 inside the struct and 2 for the column.
        encoding = fb::CreateDictionaryEncoding(b, next_id++, index_spec, f.type.ordered);
    }
    auto children = encode_fields(b, type.fields, next_id);
    if (!children) return std::unexpected(children.error());
    // An empty name is left out, and `text_of` reads the missing string as empty.
    auto name = f.name.empty() ? 0 : b.CreateString(f.name);
    EncodedType encoded = encode_type(b, type);
    return fb::CreateField(b, name, f.nullable, encoded.kind, encoded.spec, encoding, *children,
                           encode_metadata(b, f.metadata));
}

}  // namespace

// `max_depth` limits how deeply types may nest. The ids in the result follow the order of the walk
// through the fields, not the order of their numbers.
base::Result<DecodedSchema> decode_schema(const fb::Schema& schema, int max_depth) {
    if (schema.endianness() != fb::Endianness::Little) return fail("big-endian data is not supported");
    DecodedSchema result;
    auto fields = decode_fields(schema.fields(), max_depth, result.dictionary_ids, false);
    if (!fields) return std::unexpected(fields.error());
    result.schema.fields = std::move(*fields);
    result.schema.metadata = decode_metadata(schema.custom_metadata());
    // The set drops repeats, so a smaller size shows that there were some: ids 0, 1, 1 make a set
    // of 2 against a list of 3 and are refused.
    std::set<int64_t> unique(result.dictionary_ids.begin(), result.dictionary_ids.end());
    if (unique.size() != result.dictionary_ids.size()) return fail("two fields share a dictionary id");
    return result;
}

// Leaves the builder unfinished, so the caller can put the schema into a larger flatbuffer, as the
// file writer does with its footer.
base::Result<flatbuffers::Offset<fb::Schema>> encode_schema(flatbuffers::FlatBufferBuilder& b,
                                                            const Schema& schema) {
    // Numbering starts at 0 on every call and depends on the fields alone, so encoding the same
    // schema again gives the same ids. The file footer relies on this, because the dictionaries
    // before it were written under ids given earlier.
    int64_t next_id = 0;
    auto fields = encode_fields(b, schema.fields, next_id);
    if (!fields) return std::unexpected(fields.error());
    return fb::CreateSchema(b, fb::Endianness::Little, *fields, encode_metadata(b, schema.metadata));
}

}  // namespace arrow::ipc
