/*
 * Decides whether a column type written in a source can describe the Arrow type that came back, by
 * way of one table of type families. The declared name is trimmed, lowered and stripped of its
 * parameters, then looked up among the database names of the families. The family found gives the
 * Arrow prefixes it accepts, and the Arrow text is tested against those. A name outside the table
 * yields no answer instead of a mismatch, so callers must tell three results apart.
 */
#include "kiv-core/src/binding/column_kind.h"

#include <array>
#include <initializer_list>
#include <span>
#include <string>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "lib/text/white_space.h"

namespace kiv {
namespace {

// One family of types: lower-case database names on one side, the starts of accepted Arrow display
// texts on the other. The spans own nothing, so they must point at arrays that live as long as the
// table, as the namespace-level ones below do.
struct ColumnKind {
    std::span<const std::string_view> type_names;
    std::span<const std::string_view> arrow_prefixes;
};

using namespace std::string_view_literals;

constexpr std::array integer_names = {"tinyint"sv,   "smallint"sv,   "int"sv,      "integer"sv, "bigint"sv,
                                      "hugeint"sv,   "int2"sv,       "int4"sv,     "int8"sv,    "int16"sv,
                                      "int32"sv,     "int64"sv,      "byte"sv,     "short"sv,   "long"sv,
                                      "utinyint"sv,  "usmallint"sv,  "uinteger"sv, "ubigint"sv, "serial"sv,
                                      "bigserial"sv, "smallserial"sv};
constexpr std::array integer_arrow = {"Int8"sv,   "Int16"sv,  "Int32"sv,  "Int64"sv,  "UInt8"sv,
                                      "UInt16"sv, "UInt32"sv, "UInt64"sv, "Decimal"sv};
constexpr std::array float_names = {"float"sv, "float4"sv, "float8"sv,
                                    "real"sv,  "double"sv, "double precision"sv};
constexpr std::array float_arrow = {"Float16"sv, "Float32"sv, "Float64"sv, "Decimal"sv};
constexpr std::array exact_names = {"decimal"sv, "numeric"sv, "number"sv, "dec"sv, "money"sv};
// An exact type accepts more than its own Arrow form: `decimal(10, 2)` also fits floats, signed
// integers and `Utf8`, while a declared `double` that comes back as `Int64` is a mismatch.
constexpr std::array exact_arrow = {"Decimal"sv, "Float32"sv, "Float64"sv, "Int8"sv,
                                    "Int16"sv,   "Int32"sv,   "Int64"sv,   "Utf8"sv};
constexpr std::array text_names = {"varchar"sv, "char"sv,   "character"sv, "character varying"sv,
                                   "text"sv,    "string"sv, "nvarchar"sv,  "nchar"sv,
                                   "bpchar"sv,  "uuid"sv,   "citext"sv,    "name"sv,
                                   "enum"sv};
constexpr std::array text_arrow = {"Utf8"sv, "LargeUtf8"sv, "Utf8View"sv};
constexpr std::array boolean_names = {"boolean"sv, "bool"sv, "bit"sv};
constexpr std::array boolean_arrow = {"Boolean"sv};
constexpr std::array date_names = {"date"sv};
constexpr std::array date_arrow = {"Date32"sv, "Date64"sv};
constexpr std::array timestamp_names = {"timestamp"sv,
                                        "timestamptz"sv,
                                        "timestamp_ntz"sv,
                                        "timestamp_ltz"sv,
                                        "timestamp_tz"sv,
                                        "datetime"sv,
                                        "timestamp with time zone"sv,
                                        "timestamp without time zone"sv};
constexpr std::array timestamp_arrow = {"Timestamp"sv, "Date64"sv};
constexpr std::array time_names = {"time"sv, "timetz"sv, "time with time zone"sv, "time without time zone"sv};
constexpr std::array time_arrow = {"Time32"sv, "Time64"sv};
constexpr std::array binary_names = {"binary"sv, "varbinary"sv, "bytea"sv, "blob"sv, "bytes"sv};
constexpr std::array binary_arrow = {"Binary"sv, "LargeBinary"sv, "BinaryView"sv, "FixedSizeBinary"sv};
constexpr std::array interval_names = {"interval"sv};
constexpr std::array interval_arrow = {"Interval"sv, "Duration"sv};
constexpr std::array document_names = {"json"sv, "jsonb"sv, "variant"sv, "object"sv};
constexpr std::array list_names = {"array"sv, "list"sv};
constexpr std::array list_arrow = {"List"sv, "LargeList"sv, "FixedSizeList"sv};
constexpr std::array record_names = {"struct"sv, "record"sv, "row"sv};
constexpr std::array record_arrow = {"Struct"sv};
constexpr std::array map_names = {"map"sv};
constexpr std::array map_arrow = {"Map"sv};

// A database name stands in one row only, so the order of the rows doesn't affect a lookup. `json`
// and its like borrow the text prefixes, so a `json` column returned as `Struct` counts as a
// mismatch.
constexpr std::array<ColumnKind, 14> column_kinds = {{
    {integer_names, integer_arrow},
    {float_names, float_arrow},
    {exact_names, exact_arrow},
    {text_names, text_arrow},
    {boolean_names, boolean_arrow},
    {date_names, date_arrow},
    {timestamp_names, timestamp_arrow},
    {time_names, time_arrow},
    {binary_names, binary_arrow},
    {interval_names, interval_arrow},
    {document_names, text_arrow},
    {list_names, list_arrow},
    {record_names, record_arrow},
    {map_names, map_arrow},
}};

std::string full_lower_case(std::string_view text) {
    std::string out;
    // The root locale keeps the result independent of the machine's language: under Turkish rules
    // `INT` would not become `int`, and the lookup would miss.
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
        .toLower(icu::Locale::getRoot())
        .toUTF8String(out);
    return out;
}

// The name without lengths, precisions or element types: `decimal(10, 2)` gives `decimal`.
std::string_view base_type_name(std::string_view lowered) {
    // Tested before the cut, since `varchar(10)[]` would otherwise come out as `varchar` instead
    // of `array`.
    if (lowered.ends_with("[]")) return "array";
    std::size_t cut = lowered.find_first_of("(<");
    if (cut == std::string_view::npos) return lowered;
    // Whatever follows the bracket goes too, so `timestamp(6) with time zone` gives `timestamp`.
    // The result is a view into the caller's string.
    return text::trim_white_space(lowered.substr(0, cut));
}

const ColumnKind* find_kind(std::string_view base_name) {
    for (const ColumnKind& kind : column_kinds) {
        for (std::string_view name : kind.type_names) {
            if (name == base_name) return &kind;
        }
    }
    return nullptr;
}

}  // namespace

std::optional<bool> column_kind_of_type(std::string_view declared_type, std::string_view arrow_type) {
    // Kept in a named string because the base name is a view into it.
    std::string lowered = full_lower_case(text::trim_white_space(declared_type));
    const ColumnKind* kind = find_kind(base_type_name(lowered));
    if (kind == nullptr) return std::nullopt;
    for (std::string_view prefix : kind->arrow_prefixes) {
        // Only the start has to match, so `Decimal` accepts `Decimal128(10, 2)`. `Int64` doesn't
        // accept `UInt64`, which is why the unsigned types have entries of their own.
        if (arrow_type.starts_with(prefix)) return true;
    }
    return false;
}

}  // namespace kiv
