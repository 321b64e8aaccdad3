/*
 * Turns the JSON a plugin sends into connection and option field records. Each record type has one
 * table that ties a key to a member and its reader, and read_record runs that table over an object
 * or an array, so both forms share the same readers. The list functions apply the record reader to
 * the elements of a list. A failure comes back as the error, in place of a partly filled record.
 */
#include "kiv-protocol/src/field_readers.h"

namespace kiv {

namespace {

// Any JSON value; null means none.
base::Result<std::optional<Json>> read_optional_any(const Json& value) {
    // Null turns into an empty optional, so a plugin can't declare null itself as a default value.
    if (value.is_null()) return std::optional<Json>{};
    return std::optional<Json>(value);
}

base::Result<std::optional<double>> read_optional_f64(const Json& value) {
    // Null means no bound; a value that isn't a number is an error and doesn't quietly drop the
    // bound.
    if (value.is_null()) return std::optional<double>{};
    auto number = read_f64(value);
    if (!number) return std::unexpected(number.error());
    return std::optional<double>(*number);
}

base::Result<std::optional<ConnectionFieldKind>> read_optional_kind(const Json& value) {
    if (value.is_null()) return std::optional<ConnectionFieldKind>{};
    auto index = read_word(value, connection_field_kind_keywords());
    if (!index) return std::unexpected(index.error());
    return std::optional<ConnectionFieldKind>(static_cast<ConnectionFieldKind>(*index));
}

base::Result<OptionType> read_option_type(const Json& value) {
    // The index is cast straight to the enum, so the keyword list and the enumerators must stay in
    // the same order: "integer" is at index 3 and becomes the enumerator with value 3.
    auto index = read_word(value, option_type_keywords());
    if (!index) return std::unexpected(index.error());
    return static_cast<OptionType>(*index);
}

// An object by its keys or an array by position; anything else is refused as `record`.
base::Result<void> read_record(const Json& value, std::span<const FieldReader> fields, std::string_view record) {
    if (value.is_object()) return read_fields(value, fields);
    if (value.is_array()) {
        std::vector<Json> values(value.begin(), value.end());
        return read_positional(values, fields, record);
    }
    return std::unexpected(invalid_type(value, record));
}

}  // namespace

base::Result<ConnectionField> read_connection_field(const Json& value) {
    ConnectionField f;
    // The order of the entries is the order of the array form: the first value is the name, the
    // second the description. Moving or inserting an entry changes what existing arrays mean. The
    // entries fill `f` in place, so it is declared before them.
    FieldReader fields[] = {bind_field("name", f.name, read_string, true),
                            bind_field("description", f.description, read_string),
                            bind_field("required", f.required, read_bool),
                            bind_field("secret", f.secret, read_bool),
                            bind_field("default", f.default_, read_optional_any),
                            bind_field("same_as_source", f.same_as_source, read_optional_string),
                            bind_field("manual", f.manual, read_bool),
                            bind_field("kind", f.kind, read_optional_kind),
                            bind_field("choices", f.choices, read_string_list)};
    auto read = read_record(value, fields, "struct ConnectionField");
    if (!read) return std::unexpected(read.error());
    return f;
}

base::Result<OptionField> read_option_field(const Json& value) {
    OptionField f;
    // In the array form the type comes second here, where a connection field has its description.
    FieldReader fields[] = {bind_field("name", f.name, read_string, true),
                            bind_field("type", f.type, read_option_type, true),
                            bind_field("description", f.description, read_string),
                            bind_field("required", f.required, read_bool),
                            bind_field("default", f.default_, read_optional_any),
                            bind_field("choices", f.choices, read_string_list),
                            bind_field("min", f.min, read_optional_f64),
                            bind_field("max", f.max, read_optional_f64)};
    auto read = read_record(value, fields, "struct OptionField");
    if (!read) return std::unexpected(read.error());
    return f;
}

base::Result<std::vector<ConnectionField>> read_connection_fields(const Json& value) {
    return read_list(value, read_connection_field);
}

base::Result<std::vector<OptionField>> read_option_fields(const Json& value) {
    return read_list(value, read_option_field);
}

}  // namespace kiv
