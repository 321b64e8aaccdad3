/*
 * Turns host requests into framed JSON and parsed JSON back into requests. One table per request
 * or nested record ties wire names to the struct's members and their readers, and both directions
 * walk that same table. Sending goes from the variant through `serialize_envelope` to a `J` frame;
 * `execute` and `check` have a second path that escapes the statement straight into the writer.
 * Receiving reads the number, picks the variant alternative by its tag and fills it through the
 * table. The order of the tags, of the variant and of the table entries is therefore part of the
 * protocol.
 */
#include "kiv-protocol/src/wire/requests.h"

#include <array>

#include <fmt/format.h>

#include "kiv-protocol/src/wire/frames.h"
#include "kiv-protocol/src/wire/json_read.h"
#include "lib/text/utf8.h"

namespace kiv {

// Declared ahead of the tables that bind members of these types; the definitions come later
// because they in turn need the tables.
std::optional<Json> wire_value(const ResultSetSpec& spec);
std::optional<Json> wire_value(const DeliveryFile& file);
std::optional<Json> wire_value(const DeliveryMessage& message);

namespace {

// In the order of the request variants.
constexpr std::array<std::string_view, 14> request_tags = {
    "hello",          "describe", "validate", "validate_connection",
    "open",           "execute",  "check",    "write",
    "result_set_end", "finish",   "deliver",  "load",
    "close",          "cancel"};

// Two steps that can each fail: the value must be a string, and the string must parse as a plugin
// id. Either error is passed on as it is.
base::Result<PluginId> read_plugin_id(const Json& value) {
    auto text = read_string(value);
    if (!text) return std::unexpected(text.error());
    return parse_plugin_id(*text);
}

// The order of the columns on the wire is not kept: the map sorts by name, so `{"b":…,"a":…}` is
// held as a, b. The options of a column are copied unchecked.
base::Result<std::map<std::string, Json>> read_column_options(const Json& value) {
    auto object = read_map(value);
    if (!object) return std::unexpected(object.error());
    std::map<std::string, Json> columns;
    for (const auto& [name, options] : object->items()) columns[name] = options;
    return columns;
}

// The tables of the records nested in requests, in wire order.
std::vector<WireField> result_set_table(ResultSetSpec& s) {
    return {bind_field("name", s.name, read_string, true),
            bind_field("query", s.query, read_string, true),
            bind_field("result_index", s.result_index, read_u64, true),
            bind_field("anchor", s.anchor, read_optional_string),
            bind_field("header", s.header, read_optional(read_bool)),
            bind_field_omitted_when_default("columns", s.columns, read_column_options),
            bind_field("autofit", s.autofit, read_optional(read_bool)),
            bind_field("style", s.style, read_optional_any)};
}

std::vector<WireField> delivery_file_table(DeliveryFile& f) {
    return {bind_field("local_path", f.local_path, read_string, true),
            bind_field("remote_path", f.remote_path, read_optional_string)};
}

std::vector<WireField> delivery_message_table(DeliveryMessage& m) {
    return {bind_field("title", m.title, read_string, true), bind_field("text", m.text, read_string, true),
            bind_field("html", m.html, read_optional_string), bind_field("path", m.path, read_string, true)};
}

// The table function is passed rather than a table, since the record to bind does not exist until
// `read_record` makes it.
base::Result<ResultSetSpec> read_result_set(const Json& value) {
    return read_record<ResultSetSpec>(value, result_set_table, "struct ResultSetSpec");
}
base::Result<DeliveryFile> read_delivery_file(const Json& value) {
    return read_record<DeliveryFile>(value, delivery_file_table, "struct DeliveryFile");
}
base::Result<std::vector<ResultSetSpec>> read_result_sets(const Json& value) {
    return read_list(value, read_result_set);
}
base::Result<std::vector<DeliveryFile>> read_delivery_files(const Json& value) {
    return read_list(value, read_delivery_file);
}
base::Result<DeliveryMessage> read_delivery_message(const Json& value) {
    return read_record<DeliveryMessage>(value, delivery_message_table, "struct DeliveryMessage");
}

// Each request's fields in wire order, with the conditions under which they are left out.
std::vector<WireField> request_table(request::Hello& r) {
    return {bind_field("min_version", r.min_version, read_u32, true),
            bind_field("max_version", r.max_version, read_u32, true),
            bind_field("core_version", r.core_version, read_string, true),
            bind_field("plugin", r.plugin, read_optional(read_plugin_id))};
}
std::vector<WireField> request_table(request::Validate& r) {
    return {bind_field("options", r.options, read_map, true)};
}
std::vector<WireField> request_table(request::ValidateConnection& r) {
    return {bind_field("connection", r.connection, read_map, true),
            bind_field_omitted_when_default("unresolved", r.unresolved, read_string_list)};
}
std::vector<WireField> request_table(request::Open& r) {
    return {bind_field("connection", r.connection, read_map, true),
            bind_field("read_only", r.read_only, read_bool, true),
            bind_field_omitted_when_default("sandbox", r.sandbox, read_bool)};
}
// `sql` has to stay the first field: `read_sql_envelope` expects it straight after the type, with
// `row_limit` behind it, and `send_json_frame_with_sql` cuts the envelope at its empty value.
std::vector<WireField> request_table(request::Execute& r) {
    return {bind_field("sql", r.sql, read_string, true),
            bind_field("row_limit", r.row_limit, read_optional_u64)};
}
std::vector<WireField> request_table(request::Check& r) {
    return {bind_field("sql", r.sql, read_string, true)};
}
std::vector<WireField> request_table(request::Write& r) {
    return {bind_field("path", r.path, read_string, true), bind_field("format", r.format, read_string, true),
            bind_field("options", r.options, read_map, true),
            bind_field("result_sets", r.result_sets, read_result_sets, true),
            bind_field("template", r.template_value, read_optional_any)};
}
std::vector<WireField> request_table(request::Deliver& r) {
    return {bind_field("local_path", r.local_path, read_optional_string),
            bind_field("remote_path", r.remote_path, read_optional_string),
            bind_field_omitted_when_default("files", r.files, read_delivery_files),
            bind_field("connection", r.connection, read_map, true),
            bind_field("options", r.options, read_map, true),
            bind_field("message", r.message, read_optional(read_delivery_message))};
}
std::vector<WireField> request_table(request::Load& r) {
    return {bind_field("name", r.name, read_string, true)};
}
// describe, result_set_end, finish, close and cancel carry no fields.
template <typename Request>
std::vector<WireField> request_table(Request&) {
    // A non-template overload wins over this one, so it catches just the types without a table of
    // their own. A request that gains fields needs an overload above, or its fields are neither
    // written nor read.
    return {};
}

// The fields refer to the members of `request` itself, which is how `deserialize_request` gets its
// variant filled. The request must outlive the table and keep the same alternative while the table
// is in use.
std::vector<WireField> fields_of_request(PluginRequest& request) {
    return std::visit([](auto& r) { return request_table(r); }, request);
}

}  // namespace

std::optional<Json> wire_value(const ResultSetSpec& spec) { return write_record(spec, result_set_table); }
std::optional<Json> wire_value(const DeliveryFile& file) { return write_record(file, delivery_file_table); }
std::optional<Json> wire_value(const DeliveryMessage& message) {
    return write_record(message, delivery_message_table);
}

RequestNumbering request_numbering(const PluginRequest& request) {
    if (std::holds_alternative<request::Hello>(request)) return RequestNumbering::never;
    if (std::holds_alternative<request::ResultSetEnd>(request) ||
        std::holds_alternative<request::Finish>(request) || std::holds_alternative<request::Cancel>(request))
        return RequestNumbering::running;
    // Whatever is not named above takes a fresh number, a newly added request type included.
    return RequestNumbering::fresh;
}

// The variant's index is also the index into the tags, so the two lists must change together:
// `Execute` is alternative 5 and `request_tags[5]` is `execute`.
std::string_view request_tag(const PluginRequest& request) { return request_tags[request.index()]; }

// The JSON type keeps insertion order, so the order of these assignments is the order on the wire:
// a `cancel` with number 7 gives `{"id":7,"type":"cancel"}`, and without a number it starts at
// `type`.
base::Result<std::string> serialize_envelope(std::optional<std::uint64_t> id, const PluginRequest& request) {
    Json out = Json::object();
    if (id) out["id"] = *id;
    out["type"] = request_tag(request);
    // The tables bind to mutable members while `request` is const, hence a copy. It duplicates any
    // text the request holds, which is why long statements are sent with an empty `sql`.
    PluginRequest bound = request;
    write_fields(fields_of_request(bound), out);
    try {
        // `dump` throws on a string that is not valid UTF-8; the exception is turned into an error
        // result here so that callers see one kind of failure.
        return out.dump();
    } catch (const Json::exception& error) {
        return base::fail(error.what());
    }
}

base::Result<void> send_json_frame(BufferedWriter& writer, std::optional<std::uint64_t> id,
                                   const PluginRequest& request) {
    auto text = serialize_envelope(id, request);
    if (!text) return std::unexpected(text.error());
    // The kind byte is part of the frame's payload, so it goes in front of the text before the
    // frame is written; `send_json_frame_with_sql` counts the same byte as its `1 +`.
    text->insert(text->begin(), 'J');
    return write_frame(writer, std::as_bytes(std::span(*text)));
}

namespace {

// The escape of one byte inside a JSON string as the JSON value's text writes it (no escape for
// non-ASCII, `\u00xx` for the control characters without a short form), or empty for a byte
// written as it is.
std::string_view json_escape(unsigned char c, std::array<char, 6>& scratch) {
    switch (c) {
        case '"':
            return "\\\"";
        case '\\':
            return "\\\\";
        case '\b':
            return "\\b";
        case '\f':
            return "\\f";
        case '\n':
            return "\\n";
        case '\r':
            return "\\r";
        case '\t':
            return "\\t";
        default:
            break;
    }
    // Bytes from 0x20 up pass unchanged, 0x7f and the bytes of multi-byte characters among them.
    // The parameter is unsigned because a signed char would make those last ones negative and send
    // them to the escape below.
    if (c >= 0x20) return {};
    fmt::format_to(scratch.data(), "\\u{:04x}", c);
    return {scratch.data(), scratch.size()};
}

// Must agree byte for byte with what `write_escaped` emits, because the frame header announces
// this length first. An empty escape counts as the one byte itself: an `a`, a quote and a line
// feed make 1 + 2 + 2 = 5.
std::size_t escaped_length(std::string_view text) {
    std::array<char, 6> scratch;
    std::size_t length = 0;
    for (char c : text)
        length += std::max<std::size_t>(1, json_escape(static_cast<unsigned char>(c), scratch).size());
    return length;
}

// Escaped a piece at a time through a small buffer, which the writer's own buffer then takes.
base::Result<void> write_escaped(BufferedWriter& writer, std::string_view text) {
    std::array<char, 64 * 1024> piece;
    std::array<char, 6> scratch;
    std::size_t filled = 0;
    for (char c : text) {
        // Checked before each byte with room for the longest escape, so neither branch below can
        // overrun the buffer. With 65536 bytes, a piece is written out once 65531 or more are
        // filled.
        if (filled + scratch.size() > piece.size()) {
            if (auto wrote = writer.write(std::as_bytes(std::span(piece.data(), filled))); !wrote)
                return wrote;
            filled = 0;
        }
        std::string_view escape = json_escape(static_cast<unsigned char>(c), scratch);
        if (escape.empty()) {
            piece[filled++] = c;
            continue;
        }
        std::copy(escape.begin(), escape.end(), piece.data() + filled);
        filled += escape.size();
    }
    // Writes what is left since the last full piece; for an empty text that is an empty span.
    return writer.write(std::as_bytes(std::span(piece.data(), filled)));
}

}  // namespace

base::Result<void> send_json_frame_with_sql(BufferedWriter& writer, std::optional<std::uint64_t> id,
                                            const PluginRequest& request, std::string_view sql) {
    // The JSON value's own writer names the first byte that is not UTF-8; a text that has one is
    // copied into the request for it to fail there.
    if (!text::is_valid_utf8(sql)) {
        PluginRequest whole = request;
        std::visit(
            [&](auto& r) {
                // Picks out the alternatives that have an `sql` member, `Execute` and `Check`; for
                // the others the copy stays as it was.
                if constexpr (requires { r.sql; }) r.sql = std::string(sql);
            },
            whole);
        // Serializing comes before any write in there, so the failure leaves the writer untouched.
        return send_json_frame(writer, id, whole);
    }
    auto envelope = serialize_envelope(id, request);
    if (!envelope) return std::unexpected(envelope.error());
    // The envelope of the request without its text, cut where the text goes: `"sql":""` is the
    // field after the type, and neither the number nor a type's tag can hold those bytes.
    constexpr std::string_view empty_sql = "\"sql\":\"\"";
    // Relies on the request's own `sql` being empty. With a text already in it the pattern is not
    // found and the call fails instead of sending two statements mixed.
    const std::size_t at = envelope->find(empty_sql);
    if (at == std::string::npos) return base::fail("the request has no `sql` field");
    // The cut falls between the two quotes, 7 bytes into the 8 of the pattern: for
    // `{"type":"check","sql":""}` the head ends in `"sql":"` and the tail is `"}`.
    const std::string_view head = std::string_view(*envelope).substr(0, at + empty_sql.size() - 1);
    const std::string_view tail = std::string_view(*envelope).substr(at + empty_sql.size() - 1);
    // Head and tail are already escaped, so just the statement needs measuring. For that `check`
    // and a statement of `a` and a quote: 1 + 23 + 3 + 2 = 29.
    const std::size_t length = 1 + head.size() + escaped_length(sql) + tail.size();
    // Tested before the length is narrowed to 32 bits and before the first write, so a statement
    // that is too long puts nothing on the stream.
    if (length > max_frame_length) return base::fail("frame too large");
    const auto header = frame_header(static_cast<std::uint32_t>(length), std::byte{'J'});
    // From here the length is announced, and the kind byte with it, so head, escaped text and tail
    // must add up to exactly the rest. A write that fails midway leaves an incomplete frame
    // behind.
    if (auto wrote = writer.write(header); !wrote) return wrote;
    if (auto wrote = writer.write(std::as_bytes(std::span(head))); !wrote) return wrote;
    if (auto wrote = write_escaped(writer, sql); !wrote) return wrote;
    if (auto wrote = writer.write(std::as_bytes(std::span(tail))); !wrote) return wrote;
    return writer.flush();
}

base::Result<ReceivedRequest> deserialize_request(const Json& value) {
    if (!value.is_object()) return std::unexpected(invalid_type(value, "struct Envelope"));
    auto id = read_message_id(value);
    if (!id) return std::unexpected(id.error());
    // Gives the tag's position in `request_tags`, which serves as the variant index below: `load`
    // gives 11 and so a `Load`.
    auto index = read_message_tag(value, request_tags);
    if (!index) return std::unexpected(index.error());
    // Starts as a default-made alternative that the table binds to and `read_fields` fills in
    // place; it is moved out after the last use of the table.
    auto request = variant_alternative_at<PluginRequest>(*index);
    auto read = read_fields(value, fields_of_request(request));
    if (!read) return std::unexpected(read.error());
    return ReceivedRequest{*id, std::move(request)};
}

}  // namespace kiv
