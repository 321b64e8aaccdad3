/*
 * Converts connection and option fields between JSON and their records. One table per record type
 * binds each wire key to a member and a value reader; read_record uses it to fill a record and
 * write_record to produce JSON, so both directions share the same keys. The enum readers and
 * writers go through the keyword lists, which tie a word's index to the enum's value.
 */
#include "kiv-protocol/src/wire/field_readers.h"

namespace kiv {

// The enum's number is the index into the list: `duration` is 4 and gives "duration".
std::optional<Json> wire_value(ConnectionFieldKind kind) {
    return Json(connection_field_kind_keywords()[static_cast<std::size_t>(kind)]);
}

std::optional<Json> wire_value(OptionType type) { return Json(option_type_keyword(type)); }

namespace {

base::Result<ConnectionFieldKind> read_connection_field_kind(const Json& value) {
    // The index that read_word gives is cast straight to the enum, so the words must stay in
    // enumerator order.
    auto index = read_word(value, connection_field_kind_keywords());
    if (!index) return std::unexpected(index.error());
    return static_cast<ConnectionFieldKind>(*index);
}

base::Result<OptionType> read_option_type(const Json& value) {
    auto index = read_word(value, option_type_keywords());
    if (!index) return std::unexpected(index.error());
    return static_cast<OptionType>(*index);
}

// In positional order.
std::vector<WireField> connection_field_table(ConnectionField& f) {
    // Inserting an entry in the middle moves the later ones to other positions in the array form.
    // The key "default" binds to default_, as the bare word is reserved in C++.
    return {bind_field("name", f.name, read_string, true),
            bind_field("description", f.description, read_string),
            bind_field("required", f.required, read_bool),
            bind_field("secret", f.secret, read_bool),
            bind_field("default", f.default_, read_optional_any),
            bind_field("same_as_source", f.same_as_source, read_optional_string),
            bind_field("manual", f.manual, read_bool),
            bind_field("kind", f.kind, read_optional(read_connection_field_kind)),
            bind_field("choices", f.choices, read_string_list)};
}

std::vector<WireField> option_field_table(OptionField& f) {
    // Here `type` comes second, where the connection table has `description`, so the two array
    // forms aren't interchangeable.
    return {bind_field("name", f.name, read_string, true),
            bind_field("type", f.type, read_option_type, true),
            bind_field("description", f.description, read_string),
            bind_field("required", f.required, read_bool),
            bind_field("default", f.default_, read_optional_any),
            bind_field("choices", f.choices, read_string_list),
            bind_field("min", f.min, read_optional(read_f64)),
            bind_field("max", f.max, read_optional(read_f64))};
}

}  // namespace

base::Result<ConnectionField> read_connection_field(const Json& value) {
    return read_record<ConnectionField>(value, connection_field_table, "struct ConnectionField", true);
}

base::Result<OptionField> read_option_field(const Json& value) {
    return read_record<OptionField>(value, option_field_table, "struct OptionField", true);
}

base::Result<std::vector<ConnectionField>> read_connection_fields(const Json& value) {
    return read_list(value, read_connection_field);
}

base::Result<std::vector<OptionField>> read_option_fields(const Json& value) {
    return read_list(value, read_option_field);
}

std::optional<Json> wire_value(const ConnectionField& field) {
    return write_record(field, connection_field_table);
}

std::optional<Json> wire_value(const OptionField& field) { return write_record(field, option_field_table); }

}  // namespace kiv
