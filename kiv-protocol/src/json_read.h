#pragma once
// Reading records out of JSON sent by plugins, with the reader's fixed error texts:
// "missing field `x`", "invalid type: <found>, expected <wanted>", "invalid value: ...",
// "unknown variant `w`, expected one of `a`, `b`" and "invalid length n, expected ...".

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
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
base::Error missing_field(std::string_view key);
base::Error unknown_variant(std::string_view word, std::span<const std::string_view> words);
base::Error invalid_length(std::size_t length, std::string_view expected);

// "one of `a`, `b`, `c`"
std::string one_of(std::span<const std::string_view> words);

base::Result<std::string> read_string(const Json& value);
base::Result<bool> read_bool(const Json& value);
base::Result<std::uint64_t> read_u64(const Json& value);
base::Result<std::uint32_t> read_u32(const Json& value);
base::Result<double> read_f64(const Json& value);
base::Result<std::vector<std::string>> read_string_list(const Json& value);
// null reads as none.
base::Result<std::optional<std::string>> read_optional_string(const Json& value);
base::Result<std::optional<std::uint64_t>> read_optional_u64(const Json& value);
// A word of a value set: the word as a string, or a map with that word as its only key and null
// or an empty map under it. Returns the word's position in `words`.
base::Result<std::size_t> read_word(const Json& value, std::span<const std::string_view> words);

// One key of a record: its reader stores the value into the record under construction.
struct FieldReader {
    std::string_view key;
    std::function<base::Result<void>(const Json&)> read;
    bool required = false;
};

// Binds a reader of one value form to the place where the record under construction keeps it.
template <typename T, typename Reader>
FieldReader bind_field(std::string_view key, T& into, Reader reader, bool required = false) {
    return FieldReader{key,
                       [&into, reader](const Json& value) -> base::Result<void> {
                           auto read = reader(value);
                           if (!read) return std::unexpected(read.error());
                           into = std::move(*read);
                           return {};
                       },
                       required};
}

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
base::Result<void> read_fields(const Json& object, std::span<const FieldReader> fields);

// The positional form: one value per field in field order; trailing fields may be left out, but
// not required leading ones. `record` names it in the length error ("struct X with N elements").
base::Result<void> read_positional(std::span<const Json> values, std::span<const FieldReader> fields,
                                   std::string_view record);

}  // namespace kiv
