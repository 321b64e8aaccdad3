/*
 * Reads the JSON replies of a plugin into the `Response` variant. A reply's tag is looked up in a
 * table, and its position there selects the case that fills the matching record. Envelopes, bare
 * responses and objects whose tag is already known enter through different functions but all end
 * in that one switch. The first problem met is returned as the error, and no partly filled record
 * gets out.
 */
#include "kiv-protocol/src/replies.h"

#include <array>

#include "kiv-protocol/src/field_readers.h"
#include "kiv-protocol/src/json_read.h"
#include "kiv-protocol/src/identity.h"

namespace kiv {

namespace {

// The position of a tag is the case number in `read_reply`: `result_end` is entry 6, and case 6
// fills a `ResultEnd`. Inserting or moving a tag means renumbering the cases, and the check for 11
// in `deserialize_response` as well.
constexpr std::array<std::string_view, 14> tags = {
    "hello", "version_mismatch", "describe", "validated", "ok", "result", "result_end",
    "no_result", "written", "delivered", "loaded", "error", "log", "progress"};
// Indexed by the variant's own `index()`, so the order has to follow the alternatives of
// `Response`.
constexpr std::array<std::string_view, 14> variant_names = {
    "Hello", "VersionMismatch", "Describe", "Validated", "Ok", "Result", "ResultEnd",
    "NoResult", "Written", "Delivered", "Loaded", "Error", "Log", "Progress"};
// The position of a word is cast straight to `PluginKind`, so the order must match the
// enumerators' values.
constexpr std::array<std::string_view, 3> kind_words = {"source", "format", "destination"};
// Cast to `LogLevel` by position in the same way: `debug` becomes the value 3.
constexpr std::array<std::string_view, 5> level_words = {"error", "warn", "info", "debug", "trace"};

// An explicit null is a success with no value, while anything else has to pass `read_u32` or the
// field fails.
base::Result<std::optional<std::uint32_t>> read_optional_u32(const Json& value) {
    if (value.is_null()) return std::optional<std::uint32_t>{};
    auto number = read_u32(value);
    if (!number) return std::unexpected(number.error());
    return std::optional<std::uint32_t>(*number);
}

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

// Stops at the first text that isn't a plugin id and returns its error; the ids gathered so far
// are dropped. Order and duplicates are kept as they came.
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

// Checks only that the value is an object and copies it whole; what its entries hold is not looked
// at.
base::Result<Json> read_map(const Json& value) {
    if (!value.is_object()) return std::unexpected(invalid_type(value, "a map"));
    return value;
}

// Each reader fills a record from the reply object's entries and returns it.
base::Result<Response> read_reply(std::size_t index, const Json& object) {
    // Joins a filled record with the outcome of reading it. When reading failed, the error goes
    // out and the record is discarded.
    auto finish = [](auto record, base::Result<void> read) -> base::Result<Response> {
        if (!read) return std::unexpected(read.error());
        return Response{std::move(record)};
    };
    // The index comes from `tag_index`, so it is at most 13. `progress` has no case number of its
    // own: it is what the default handles, so a new tag without a case would be read as a progress
    // reply.
    switch (index) {
        case 0: {
            reply::Hello r;
            FieldReader fields[] = {bind_field("protocol_version", r.protocol_version, read_u32, true),
                                    bind_field("kind", r.kind, read_kind, true),
                                    bind_field("name", r.name, read_string, true),
                                    bind_field("version", r.version, read_string, true),
                                    bind_field("capabilities", r.capabilities, read_string_list),
                                    bind_field("provides", r.provides, read_plugin_ids)};
            // Reading is a statement of its own, here and in the cases below, because `fields`
            // refers to `r`. Inside the call to `finish`, the order of the arguments is
            // unspecified, and `r` could be moved away before it was filled.
            auto read = read_fields(object, fields);
            return finish(std::move(r), read);
        }
        case 1: {
            reply::VersionMismatch r;
            FieldReader fields[] = {bind_field("min_version", r.min_version, read_u32, true),
                                    bind_field("max_version", r.max_version, read_u32, true)};
            auto read = read_fields(object, fields);
            return finish(r, read);
        }
        case 2: {
            reply::Describe r;
            FieldReader fields[] = {bind_field("connection_fields", r.connection_fields, read_connection_fields, true),
                                    bind_field("option_fields", r.option_fields, read_option_fields),
                                    bind_field("identifier_quote", r.identifier_quote, read_optional_string),
                                    bind_field("message_limit", r.message_limit, read_optional_u64)};
            auto read = read_fields(object, fields);
            return finish(std::move(r), read);
        }
        case 3: {
            reply::Validated r;
            FieldReader fields[] = {bind_field("errors", r.errors, read_string_list, true),
                                    bind_field("warnings", r.warnings, read_string_list)};
            auto read = read_fields(object, fields);
            return finish(std::move(r), read);
        }
        // The tag says everything, so other entries of the object are not examined.
        case 4: return Response{reply::Ok{}};
        case 5: {
            reply::Result r;
            FieldReader fields[] = {bind_field("columns", r.columns, read_string_list, true)};
            auto read = read_fields(object, fields);
            return finish(std::move(r), read);
        }
        case 6: {
            reply::ResultEnd r;
            FieldReader fields[] = {bind_field("rows", r.rows, read_u64, true)};
            auto read = read_fields(object, fields);
            return finish(r, read);
        }
        case 7: {
            reply::NoResult r;
            FieldReader fields[] = {bind_field("rows_affected", r.rows_affected, read_optional_u64)};
            auto read = read_fields(object, fields);
            return finish(r, read);
        }
        case 8: {
            reply::Written r;
            FieldReader fields[] = {bind_field("files", r.files, read_string_list, true),
                                    bind_field("warnings", r.warnings, read_string_list)};
            auto read = read_fields(object, fields);
            return finish(std::move(r), read);
        }
        case 9: {
            reply::Delivered r;
            FieldReader fields[] = {bind_field("location", r.location, read_string, true),
                                    bind_field("attempts", r.attempts, read_optional_u32)};
            auto read = read_fields(object, fields);
            return finish(std::move(r), read);
        }
        case 10: {
            reply::Loaded r;
            FieldReader fields[] = {bind_field("relation", r.relation, read_string, true),
                                    bind_field("rows", r.rows, read_u64, true),
                                    bind_field("warning", r.warning, read_optional_string)};
            auto read = read_fields(object, fields);
            return finish(std::move(r), read);
        }
        case 11: {
            reply::Error r;
            // The order of these fields matters, unlike in an object, since the array form has no
            // names: `["error", "disk full", "io", "E1"]` gives message `disk full`, kind `io` and
            // code `E1`.
            FieldReader fields[] = {bind_field("message", r.message, read_string, true),
                                    bind_field("kind", r.kind, read_optional_string),
                                    bind_field("code", r.code, read_optional_string)};
            // An array holds the tag in element 0, so `subspan(1)` starts at the message. This
            // needs at least one element, which `deserialize_response` checks before it calls.
            // `get_ref` views the array inside `object` without copying it.
            auto read = object.is_array()
                            ? read_positional(std::span(object.get_ref<const Json::array_t&>()).subspan(1),
                                              fields, "struct variant Response::Error")
                            : read_fields(object, fields);
            return finish(std::move(r), read);
        }
        case 12: {
            reply::Log r;
            FieldReader fields[] = {bind_field("level", r.level, read_level, true),
                                    bind_field("message", r.message, read_string, true),
                                    bind_field("fields", r.fields, read_map)};
            auto read = read_fields(object, fields);
            return finish(std::move(r), read);
        }
        default: {
            reply::Progress r;
            FieldReader fields[] = {bind_field("message", r.message, read_optional_string),
                                    bind_field("done", r.done, read_optional_u64),
                                    bind_field("total", r.total, read_optional_u64)};
            auto read = read_fields(object, fields);
            return finish(std::move(r), read);
        }
    }
}

// Finds the position of a tag by exact, case-sensitive comparison. A tag that isn't a string and a
// string that isn't in the table give different errors, the second made with the list of known
// tags.
base::Result<std::size_t> tag_index(const Json& tag) {
    if (!tag.is_string()) return std::unexpected(invalid_type(tag, "variant identifier"));
    auto text = tag.get<std::string>();
    for (std::size_t i = 0; i < tags.size(); ++i) {
        if (tags[i] == text) return i;
    }
    return std::unexpected(unknown_variant(text, tags));
}

// Both callers have checked that the value is an object. The tag is settled before any field is
// read, so a missing or unknown `type` is reported ahead of faults in the other entries.
base::Result<Response> read_tagged_object(const Json& object) {
    auto type = object.find("type");
    if (type == object.end()) return std::unexpected(missing_field("type"));
    auto index = tag_index(*type);
    if (!index) return std::unexpected(index.error());
    return read_reply(*index, object);
}

}  // namespace

// `at` throws `std::out_of_range` for an index of 14 or more.
std::string_view response_tag(std::size_t index) { return tags.at(index); }

std::string_view response_variant_name(const Response& response) { return variant_names.at(response.index()); }

// For a caller that already knows the tag: the choice of record rests on `tag` alone, not on a
// `type` entry in `object`. The tag is wrapped as a JSON string to go through the same lookup as
// the other paths.
base::Result<Response> read_response_fields(std::string_view tag, const Json& object) {
    auto index = tag_index(Json(std::string(tag)));
    if (!index) return std::unexpected(index.error());
    return read_reply(*index, object);
}

// Reads a reply together with its request number. A reply without an `id` is accepted and leaves
// the number empty, whereas an `id` that can't be read fails the whole envelope before the
// response is looked at.
base::Result<ReceivedReply> deserialize_envelope(const Json& value) {
    if (!value.is_object()) return std::unexpected(invalid_type(value, "struct Envelope"));
    // `Ok` only gives the variant a value to start with. It is overwritten below, and each failure
    // in between returns without it.
    ReceivedReply received{std::nullopt, reply::Ok{}};
    if (auto id = value.find("id"); id != value.end()) {
        auto number = read_optional_u64(*id);
        if (!number) return std::unexpected(number.error());
        received.id = *number;
    }
    auto response = read_tagged_object(value);
    if (!response) return std::unexpected(response.error());
    received.response = std::move(*response);
    return received;
}

// Reads a response without its number, either as a tagged object or as an array that starts with
// the tag. An `id` in the object is not passed on. Empty arrays and values of other types get the
// same type error.
base::Result<Response> deserialize_response(const Json& value) {
    if (value.is_object()) return read_tagged_object(value);
    if (value.is_array() && !value.empty()) {
        auto index = tag_index(value.front());
        if (!index) return std::unexpected(index.error());
        // Only an `error` reply is ever looked for in this form.
        if (*index != 11) return std::unexpected(invalid_type(value, "struct Envelope"));
        return read_reply(*index, value);
    }
    return std::unexpected(invalid_type(value, "struct Envelope"));
}

}  // namespace kiv
