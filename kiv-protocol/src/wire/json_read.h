#pragma once
// Reading records out of JSON, with the fixed error texts of lib/base/mismatch.h: "missing field
// `x`", "invalid type: <found>, expected <wanted>", "invalid value: ...", "unknown variant `w`,
// expected one of `a`, `b`" and "invalid length n, expected ...". The same field tables write
// the records back, so each message's fields are declared once for both directions.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/base/result.h"

namespace kiv {

using Json = nlohmann::ordered_json;

// How the reader names a value it found: integer `5`, floating point `1.5`, string "x", null,
// boolean `true`, sequence, map.
std::string describe_json_value(const Json& value);

base::Error invalid_type(const Json& found, std::string_view expected);
base::Error invalid_value(const Json& found, std::string_view expected);
base::Error invalid_length(std::size_t length, std::string_view expected);

base::Result<std::string> read_string(const Json& value);
base::Result<bool> read_bool(const Json& value);
base::Result<std::uint64_t> read_u64(const Json& value);
base::Result<std::uint32_t> read_u32(const Json& value);
base::Result<double> read_f64(const Json& value);
base::Result<std::vector<std::string>> read_string_list(const Json& value);
// null reads as none.
base::Result<std::optional<std::string>> read_optional_string(const Json& value);
base::Result<std::optional<std::uint64_t>> read_optional_u64(const Json& value);
// An object, whatever it holds.
base::Result<Json> read_map(const Json& value);
// Any JSON value; null means none.
base::Result<std::optional<Json>> read_optional_any(const Json& value);
// A word of a value set: the word as a string, or a map with that word as its only key and null
// or an empty map under it. Returns the word's position in `words`.
base::Result<std::size_t> read_word(const Json& value, std::span<const std::string_view> words);

// A reader of one value form that also takes null, as none.
template <typename Reader>
auto read_optional(Reader reader) {
    using Value = typename std::invoke_result_t<Reader, const Json&>::value_type;
    return [reader](const Json& value) -> base::Result<std::optional<Value>> {
        if (value.is_null()) return std::optional<Value>{};
        auto read = reader(value);
        if (!read) return std::unexpected(read.error());
        return std::optional<Value>(std::move(*read));
    };
}

// The JSON form in which a field's value is written; none leaves the key out. Records of the
// protocol add their own overloads beside their types, found by argument-dependent lookup.
inline std::optional<Json> wire_value(const std::string& value) { return Json(value); }
inline std::optional<Json> wire_value(bool value) { return Json(value); }
inline std::optional<Json> wire_value(std::uint32_t value) { return Json(value); }
inline std::optional<Json> wire_value(std::uint64_t value) { return Json(value); }
inline std::optional<Json> wire_value(double value) { return Json(value); }
inline std::optional<Json> wire_value(const Json& value) { return value; }
template <typename T>
std::optional<Json> wire_value(const std::optional<T>& value);
template <typename T>
std::optional<Json> wire_value(const std::vector<T>& values);
template <typename T>
std::optional<Json> wire_value(const std::map<std::string, T>& values);

template <typename T>
std::optional<Json> wire_value(const std::optional<T>& value) {
    if (!value) return std::nullopt;
    return wire_value(*value);
}
template <typename T>
std::optional<Json> wire_value(const std::vector<T>& values) {
    Json out = Json::array();
    for (const auto& value : values) out.push_back(wire_value(value).value_or(Json()));
    return out;
}
template <typename T>
std::optional<Json> wire_value(const std::map<std::string, T>& values) {
    Json out = Json::object();
    for (const auto& [key, value] : values) out[key] = wire_value(value).value_or(Json());
    return out;
}

// The position of a message's tag in `tags`, from the tag's JSON value or from the `type` key
// of a message object.
base::Result<std::size_t> read_tag(const Json& tag, std::span<const std::string_view> tags);
base::Result<std::size_t> read_message_tag(const Json& object, std::span<const std::string_view> tags);
// The optional request number `id` of a message object: absent or null give none.
base::Result<std::optional<std::uint64_t>> read_message_id(const Json& object);

// One key of a record: its reader stores the value into the record under construction, its
// writer gives the value's JSON form (none leaves the key out).
struct WireField {
    std::string_view key;
    std::function<base::Result<void>(const Json&)> read;
    bool required = false;
    std::function<std::optional<Json>()> write;
};

// Binds a reader of one value form to the place where the record keeps the value.
template <typename T, typename Reader>
WireField bind_field(std::string_view key, T& into, Reader reader, bool required = false) {
    return WireField{key,
                     [&into, reader](const Json& value) -> base::Result<void> {
                         auto read = reader(value);
                         if (!read) return std::unexpected(read.error());
                         into = std::move(*read);
                         return {};
                     },
                     required, [&into] { return wire_value(into); }};
}

// The same, for a key that is left out when it holds its default (an empty list, false).
template <typename T, typename Reader>
WireField bind_field_omitted_when_default(std::string_view key, T& into, Reader reader) {
    WireField field = bind_field(key, into, reader);
    field.write = [&into]() -> std::optional<Json> {
        if constexpr (requires { into.empty(); }) {
            if (into.empty()) return std::nullopt;
        } else {
            if (into == T{}) return std::nullopt;
        }
        return wire_value(into);
    };
    return field;
}

// Writes each field that has a value, in table order.
void write_fields(std::span<const WireField> fields, Json& out);

// A JSON array whose elements are each read by `reader`; the first failure fails the list.
template <typename Reader>
auto read_list(const Json& value, Reader reader)
    -> base::Result<std::vector<typename std::invoke_result_t<Reader, const Json&>::value_type>> {
    using Element = typename std::invoke_result_t<Reader, const Json&>::value_type;
    if (!value.is_array()) return std::unexpected(invalid_type(value, "a sequence"));
    std::vector<Element> list;
    list.reserve(value.size());
    for (const auto& element : value) {
        auto read = reader(element);
        if (!read) return std::unexpected(read.error());
        list.push_back(std::move(*read));
    }
    return list;
}

// Walks the object's entries in arrival order, reading each named key and skipping the rest; then
// reports the first required key (in the given order) that never came.
base::Result<void> read_fields(const Json& object, std::span<const WireField> fields);

// The positional form: one value per field in field order; trailing fields may be left out, but
// not required leading ones. `record` names it in the length error ("struct X with N elements").
base::Result<void> read_positional(std::span<const Json> values, std::span<const WireField> fields,
                                   std::string_view record);

// A record through its field table (a function that binds the table to a record): an object by
// its keys, or, where the record has a positional form, an array by position; anything else is
// refused as `record`.
template <typename Record, typename Table>
base::Result<Record> read_record(const Json& value, Table table, std::string_view record,
                                 bool positional = false) {
    Record r;
    auto fields = table(r);
    base::Result<void> read;
    if (value.is_object()) {
        read = read_fields(value, fields);
    } else if (positional && value.is_array()) {
        std::vector<Json> values(value.begin(), value.end());
        read = read_positional(values, fields, record);
    } else {
        return std::unexpected(invalid_type(value, record));
    }
    if (!read) return std::unexpected(read.error());
    return r;
}

// The record as an object, its keys in table order. The table binds to a copy, which writing
// only reads.
template <typename Record, typename Table>
Json write_record(Record record, Table table) {
    Json out = Json::object();
    write_fields(table(record), out);
    return out;
}

// A variant holding its alternative number `index`, default-constructed.
template <typename Variant, std::size_t... I>
Variant variant_alternative_at(std::size_t index, std::index_sequence<I...>) {
    using Maker = Variant (*)();
    static constexpr Maker makers[] = {
        []() -> Variant { return std::variant_alternative_t<I, Variant>{}; }...};
    return makers[index]();
}
template <typename Variant>
Variant variant_alternative_at(std::size_t index) {
    return variant_alternative_at<Variant>(index, std::make_index_sequence<std::variant_size_v<Variant>>{});
}

}  // namespace kiv
