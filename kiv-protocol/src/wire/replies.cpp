/*
 * Translates between JSON messages and the reply records held in Response. A tag's position in
 * `tags` is also the index of its alternative in Response, so the two orders must match. Reading
 * finds that index, default-constructs the alternative, binds its field table and lets the table
 * fill it in. Writing binds the same table to a copy and emits `id`, `type` and then the fields.
 */
#include "kiv-protocol/src/wire/replies.h"

#include <array>

#include "kiv-protocol/src/wire/field_readers.h"
#include "kiv-protocol/src/wire/identity.h"
#include "kiv-protocol/src/wire/json_read.h"

namespace kiv {

// Declared ahead of the field tables because the writer that bind_field makes for a log reply's
// level needs this overload.
std::optional<Json> wire_value(LogLevel level);

namespace {

// A new reply needs an entry at the same position here, in variant_names and in Response, plus a
// reply_table overload.
constexpr std::array<std::string_view, 14> tags = {
    "hello",     "version_mismatch", "describe",  "validated", "ok",    "result", "result_end",
    "no_result", "written",          "delivered", "loaded",    "error", "log",    "progress"};
constexpr std::array<std::string_view, 14> variant_names = {
    "Hello",    "VersionMismatch", "Describe",  "Validated", "Ok",    "Result", "ResultEnd",
    "NoResult", "Written",         "Delivered", "Loaded",    "Error", "Log",    "Progress"};
// The order must follow PluginKind, since read_kind casts the position straight to the enum.
constexpr std::array<std::string_view, 3> kind_words = {"source", "format", "destination"};
// The order must follow LogLevel in both directions: "info" is at position 2, which read_level
// casts to LogLevel::Info, and wire_value uses the enum's number as an index here.
constexpr std::array<std::string_view, 5> level_words = {"error", "warn", "info", "debug", "trace"};
// The position of "error" in `tags`; it has to change if an entry is inserted before that one.
constexpr std::size_t error_index = 11;

base::Result<PluginKind> read_kind(const Json& value) {
    auto index = read_word(value, kind_words);
    if (!index) return std::unexpected(index.error());
    return static_cast<PluginKind>(*index);
}

base::Result<LogLevel> read_level(const Json& value) {
    auto index = read_word(value, level_words);
    if (!index) return std::unexpected(index.error());
    return static_cast<LogLevel>(*index);
}

// The whole list is checked for strings before any identity is parsed, so ["bad", 5] reports the 5
// and not the malformed identity. One bad entry fails the list.
base::Result<std::vector<PluginId>> read_plugin_ids(const Json& value) {
    auto texts = read_string_list(value);
    if (!texts) return std::unexpected(texts.error());
    std::vector<PluginId> ids;
    for (const auto& text : *texts) {
        auto id = parse_plugin_id(text);
        if (!id) return std::unexpected(id.error());
        ids.push_back(std::move(*id));
    }
    return ids;
}

// Each reply's fields in declaration order (the order of the positional form).
std::vector<WireField> reply_table(reply::Hello& r) {
    // The entries hold references into `r`, so the table must not outlive it. The last two keys
    // may be absent on reading, but are written even when empty, as [].
    return {bind_field("protocol_version", r.protocol_version, read_u32, true),
            bind_field("kind", r.kind, read_kind, true),
            bind_field("name", r.name, read_string, true),
            bind_field("version", r.version, read_string, true),
            bind_field("capabilities", r.capabilities, read_string_list),
            bind_field("provides", r.provides, read_plugin_ids)};
}
std::vector<WireField> reply_table(reply::VersionMismatch& r) {
    return {bind_field("min_version", r.min_version, read_u32, true),
            bind_field("max_version", r.max_version, read_u32, true)};
}
std::vector<WireField> reply_table(reply::Describe& r) {
    return {bind_field("connection_fields", r.connection_fields, read_connection_fields, true),
            bind_field("option_fields", r.option_fields, read_option_fields),
            bind_field("identifier_quote", r.identifier_quote, read_optional_string),
            bind_field("message_limit", r.message_limit, read_optional_u64)};
}
std::vector<WireField> reply_table(reply::Validated& r) {
    return {bind_field("errors", r.errors, read_string_list, true),
            bind_field("warnings", r.warnings, read_string_list)};
}
// With an empty table, reading accepts an object with any further keys and ignores them.
std::vector<WireField> reply_table(reply::Ok&) { return {}; }
std::vector<WireField> reply_table(reply::Result& r) {
    return {bind_field("columns", r.columns, read_string_list, true)};
}
std::vector<WireField> reply_table(reply::ResultEnd& r) {
    return {bind_field("rows", r.rows, read_u64, true)};
}
std::vector<WireField> reply_table(reply::NoResult& r) {
    return {bind_field("rows_affected", r.rows_affected, read_optional_u64)};
}
std::vector<WireField> reply_table(reply::Written& r) {
    return {bind_field("files", r.files, read_string_list, true),
            bind_field("warnings", r.warnings, read_string_list)};
}
std::vector<WireField> reply_table(reply::Delivered& r) {
    return {bind_field("location", r.location, read_string, true),
            bind_field("attempts", r.attempts, read_optional(read_u32))};
}
std::vector<WireField> reply_table(reply::Loaded& r) {
    return {bind_field("relation", r.relation, read_string, true), bind_field("rows", r.rows, read_u64, true),
            bind_field("warning", r.warning, read_optional_string)};
}
std::vector<WireField> reply_table(reply::Error& r) {
    return {bind_field("message", r.message, read_string, true),
            bind_field("kind", r.kind, read_optional_string),
            bind_field("code", r.code, read_optional_string)};
}
std::vector<WireField> reply_table(reply::Log& r) {
    // `fields` may be absent, which keeps the record's empty map, but an explicit null is refused
    // because read_map wants an object.
    return {bind_field("level", r.level, read_level, true),
            bind_field("message", r.message, read_string, true), bind_field("fields", r.fields, read_map)};
}
std::vector<WireField> reply_table(reply::Progress& r) {
    return {bind_field("message", r.message, read_optional_string),
            bind_field("done", r.done, read_optional_u64), bind_field("total", r.total, read_optional_u64)};
}

std::vector<WireField> fields_of_reply(Response& response) {
    return std::visit([](auto& r) { return reply_table(r); }, response);
}

// Reads the reply of tag number `index` from an object, or an `error` reply from its
// positional form.
base::Result<Response> read_reply(std::size_t index, const Json& object) {
    // The index isn't range-checked here; callers take it from read_tag or read_message_tag over
    // `tags`. `response` has to stay where it is until reading ends, because the table points into
    // it.
    auto response = variant_alternative_at<Response>(index);
    auto fields = fields_of_reply(response);
    // subspan(1) skips the tag, so the array must not be empty. ["error", "boom", "io"] puts
    // "boom" in message and "io" in kind, and leaves code empty.
    auto read = object.is_array()
                    ? read_positional(std::span(object.get_ref<const Json::array_t&>()).subspan(1), fields,
                                      "struct variant Response::Error")
                    : read_fields(object, fields);
    if (!read) return std::unexpected(read.error());
    return response;
}

base::Result<Response> read_tagged_object(const Json& object) {
    auto index = read_message_tag(object, tags);
    if (!index) return std::unexpected(index.error());
    return read_reply(*index, object);
}

}  // namespace

// at() throws std::out_of_range for an index past the table.
std::string_view response_tag(std::size_t index) { return tags.at(index); }

std::string_view response_variant_name(const Response& response) {
    return variant_names.at(response.index());
}

std::optional<Json> wire_value(LogLevel level) { return Json(level_words[static_cast<std::size_t>(level)]); }

// The tag is wrapped as JSON so that an unknown one yields the same error text as a tag found in a
// message. A `type` key inside `object` has no effect, as no reply table lists it.
base::Result<Response> read_response_fields(std::string_view tag, const Json& object) {
    auto index = read_tag(Json(std::string(tag)), tags);
    if (!index) return std::unexpected(index.error());
    return read_reply(*index, object);
}

// `id` is read before the reply, so a message with both a bad id and an unknown type reports the
// id.
base::Result<ReceivedReply> deserialize_envelope(const Json& value) {
    if (!value.is_object()) return std::unexpected(invalid_type(value, "struct Envelope"));
    auto id = read_message_id(value);
    if (!id) return std::unexpected(id.error());
    auto response = read_tagged_object(value);
    if (!response) return std::unexpected(response.error());
    return ReceivedReply{*id, std::move(*response)};
}

// In the array form the tag is looked up first: an unknown word gives an unknown variant error,
// while a known tag other than `error`, as in ["ok"], is refused as the wrong type.
base::Result<Response> deserialize_response(const Json& value) {
    if (value.is_object()) return read_tagged_object(value);
    if (value.is_array() && !value.empty()) {
        auto index = read_tag(value.front(), tags);
        if (!index) return std::unexpected(index.error());
        // Only an `error` reply is ever looked for in this form.
        if (*index != error_index) return std::unexpected(invalid_type(value, "struct Envelope"));
        return read_reply(*index, value);
    }
    return std::unexpected(invalid_type(value, "struct Envelope"));
}

// Json keeps insertion order, so the assignments fix the layout: an Ok reply with id 7 becomes
// {"id":7,"type":"ok"}.
Json serialize_reply(std::optional<std::uint64_t> id, const Response& response) {
    Json out = Json::object();
    if (id) out["id"] = *id;
    out["type"] = tags[response.index()];
    // The field tables bind to non-const records, so a copy is needed here; it must live until
    // write_fields returns.
    Response bound = response;
    write_fields(fields_of_reply(bound), out);
    return out;
}

}  // namespace kiv
