/*
 * Converts JSON values into typed C++ values and reports failures as returned errors with fixed
 * texts. The scalar readers test the JSON type before extracting, and the optional and list
 * readers are built on them. For whole records, read_fields and read_positional walk a table of
 * WireField entries whose readers store into the record the table was bound to, so that record
 * must stay alive and in place while the table is used. A failed read can leave the record partly
 * filled. write_fields runs the same table in the other direction.
 */
#include "kiv-protocol/src/wire/json_read.h"

#include <fmt/format.h>

#include <limits>

#include "lib/base/mismatch.h"

namespace kiv {

std::string describe_json_value(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return fmt::format("boolean `{}`", value.get<bool>());
        case Json::value_t::number_unsigned:
            return fmt::format("integer `{}`", value.get<std::uint64_t>());
        case Json::value_t::number_integer:
            return fmt::format("integer `{}`", value.get<std::int64_t>());
        case Json::value_t::number_float:
            return fmt::format("floating point `{}`", value.get<double>());
        case Json::value_t::string:
            // dump() supplies the surrounding quotes and the escapes, so a quote or line break
            // inside the string can't garble the error text.
            return fmt::format("string {}", value.dump());
        case Json::value_t::array:
            return "sequence";
        case Json::value_t::object:
            return "map";
        default:
            return "value";
    }
}

base::Error invalid_type(const Json& found, std::string_view expected) {
    return {base::invalid_type_text(describe_json_value(found), expected)};
}

base::Error invalid_value(const Json& found, std::string_view expected) {
    return {base::invalid_value_text(describe_json_value(found), expected)};
}

// Only this file's readers use these two; kept out of the header, where their names would
// clash with the configuration readers' makers of the same texts.
namespace {

base::Error missing_field(std::string_view key) { return {base::missing_field_text(key)}; }

base::Error unknown_variant(std::string_view word, std::span<const std::string_view> words) {
    return {base::unknown_variant_text(word, base::one_of_text(words))};
}

}  // namespace

base::Error invalid_length(std::size_t length, std::string_view expected) {
    return {base::invalid_length_text(length, expected)};
}

base::Result<std::string> read_string(const Json& value) {
    if (!value.is_string()) return std::unexpected(invalid_type(value, "a string"));
    return value.get<std::string>();
}

base::Result<bool> read_bool(const Json& value) {
    if (!value.is_boolean()) return std::unexpected(invalid_type(value, "a boolean"));
    return value.get<bool>();
}

// The JSON parser stores 5 as unsigned, -5 as signed and 5.0 as a float, so -5 is an invalid value
// while 5.0 is an invalid type. is_number_integer() is also true for unsigned numbers, which is
// why the unsigned test comes first. A value built in code from a signed int is refused even when
// positive.
base::Result<std::uint64_t> read_u64(const Json& value) {
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    if (value.is_number_integer()) return std::unexpected(invalid_value(value, "u64"));
    return std::unexpected(invalid_type(value, "u64"));
}

base::Result<std::uint32_t> read_u32(const Json& value) {
    if (value.is_number_unsigned()) {
        // Extracted at 64 bits so the range can be checked; going straight to 32 bits would turn
        // 4294967296 into 0.
        auto number = value.get<std::uint64_t>();
        if (number > std::numeric_limits<std::uint32_t>::max())
            return std::unexpected(invalid_value(value, "u32"));
        return static_cast<std::uint32_t>(number);
    }
    if (value.is_number_integer()) return std::unexpected(invalid_value(value, "u32"));
    return std::unexpected(invalid_type(value, "u32"));
}

// Integers are accepted as well, so 3 reads as 3.0; those beyond 2^53 may be rounded.
base::Result<double> read_f64(const Json& value) {
    if (!value.is_number()) return std::unexpected(invalid_type(value, "f64"));
    return value.get<double>();
}

base::Result<std::vector<std::string>> read_string_list(const Json& value) {
    return read_list(value, read_string);
}

// The two layers differ: an error in the outer Result means a wrong type, while success holding an
// empty optional means the JSON was null.
base::Result<std::optional<std::string>> read_optional_string(const Json& value) {
    if (value.is_null()) return std::optional<std::string>{};
    auto text = read_string(value);
    if (!text) return std::unexpected(text.error());
    return std::optional<std::string>(std::move(*text));
}

base::Result<std::optional<std::uint64_t>> read_optional_u64(const Json& value) {
    if (value.is_null()) return std::optional<std::uint64_t>{};
    auto number = read_u64(value);
    if (!number) return std::unexpected(number.error());
    return std::optional<std::uint64_t>(*number);
}

base::Result<Json> read_map(const Json& value) {
    if (!value.is_object()) return std::unexpected(invalid_type(value, "a map"));
    return value;
}

base::Result<std::optional<Json>> read_optional_any(const Json& value) {
    if (value.is_null()) return std::optional<Json>{};
    return std::optional<Json>(value);
}

// With the words `error` and `warn`, both "warn" and {"warn": null} give 1. {"warn": 3} fails
// because its value isn't a unit, while {"loud": 3} fails as an unknown variant, whatever its
// value.
base::Result<std::size_t> read_word(const Json& value, std::span<const std::string_view> words) {
    std::string word;
    if (value.is_string()) {
        word = value.get<std::string>();
    } else if (value.is_object()) {
        // This must precede the begin() calls below, since an empty map has no first entry to look
        // at.
        if (value.size() != 1) return std::unexpected(invalid_value(value, "map with a single key"));
        const auto& inner = value.begin().value();
        word = value.begin().key();
        bool unit = inner.is_null() || (inner.is_object() && inner.empty());
        // The key names the variant first; only a known word goes on to have its value checked.
        bool known = false;
        for (auto candidate : words) known = known || candidate == word;
        if (known && !unit) return std::unexpected(invalid_type(inner, "unit"));
    } else {
        return std::unexpected(invalid_type(value, "string or map"));
    }
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (words[i] == word) return i;
    }
    return std::unexpected(unknown_variant(word, words));
}

// Stricter than read_word: only a plain string is taken, not the single-key map form. The result
// is an index into `tags`, so callers depend on the order of that table.
base::Result<std::size_t> read_tag(const Json& tag, std::span<const std::string_view> tags) {
    if (!tag.is_string()) return std::unexpected(invalid_type(tag, "variant identifier"));
    const auto& text = tag.get_ref<const std::string&>();
    for (std::size_t i = 0; i < tags.size(); ++i) {
        if (tags[i] == text) return i;
    }
    return std::unexpected(unknown_variant(text, tags));
}

base::Result<std::size_t> read_message_tag(const Json& object, std::span<const std::string_view> tags) {
    auto type = object.find("type");
    if (type == object.end()) return std::unexpected(missing_field("type"));
    return read_tag(*type, tags);
}

base::Result<std::optional<std::uint64_t>> read_message_id(const Json& object) {
    auto id = object.find("id");
    if (id == object.end()) return std::optional<std::uint64_t>{};
    return read_optional_u64(*id);
}

// Values are checked before missing keys are looked for, so an object with both problems reports
// the bad value. A key whose value is null counts as present; its reader decides whether null is
// acceptable. Fields that never arrive keep whatever the record already held.
base::Result<void> read_fields(const Json& object, std::span<const WireField> fields) {
    std::vector<bool> seen(fields.size(), false);
    for (const auto& [key, value] : object.items()) {
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (fields[i].key != key) continue;
            seen[i] = true;
            auto read = fields[i].read(value);
            if (!read) return read;
            break;
        }
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].required && !seen[i]) return std::unexpected(missing_field(fields[i].key));
    }
    return {};
}

// Json keeps insertion order, so the table's order becomes the key order in the output. Keys
// already in `out` stay ahead of the new ones.
void write_fields(std::span<const WireField> fields, Json& out) {
    for (const auto& field : fields) {
        if (auto value = field.write()) out[std::string(field.key)] = std::move(*value);
    }
}

base::Result<void> read_positional(std::span<const Json> values, std::span<const WireField> fields,
                                   std::string_view record) {
    // The minimum length is the position of the last required field plus one. Flags true, true,
    // false give 2, so two or three values are accepted; an optional field ahead of a required one
    // must be supplied too.
    std::size_t required = 0;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].required) required = i + 1;
    }
    // Both length checks run before anything is stored, and this one also keeps fields[i] in range
    // in the loop below.
    if (values.size() > fields.size())
        return std::unexpected(
            invalid_length(values.size(), fmt::format("{} elements in sequence", fields.size())));
    if (values.size() < required)
        return std::unexpected(
            invalid_length(values.size(), fmt::format("{} with {} elements", record, fields.size())));
    for (std::size_t i = 0; i < values.size(); ++i) {
        auto read = fields[i].read(values[i]);
        if (!read) return read;
    }
    return {};
}

}  // namespace kiv
