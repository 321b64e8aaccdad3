/*
 * Turns requests to a plugin into JSON text and sends them as frames. `send_json_frame` has the
 * text built first and writes only when that succeeded; the body comes from a visitor that adds
 * the tag and fields of whichever request the variant holds. Numbers are supplied by the caller,
 * and `request_numbering` tells which sort of number a request takes.
 */
#include "kiv-protocol/src/requests.h"

#include "kiv-protocol/src/frames.h"

namespace kiv {

namespace {

Json result_set_json(const ResultSetSpec& spec) {
    Json out = Json::object();
    out["name"] = spec.name;
    out["query"] = spec.query;
    out["result_index"] = spec.result_index;
    // Settings that aren't given are left out rather than written as null, and an empty column map
    // counts as not given.
    if (spec.anchor) out["anchor"] = *spec.anchor;
    if (spec.header) out["header"] = *spec.header;
    if (!spec.columns.empty()) {
        Json columns = Json::object();
        for (const auto& [name, options] : spec.columns) columns[name] = options;
        out["columns"] = std::move(columns);
    }
    if (spec.autofit) out["autofit"] = *spec.autofit;
    if (spec.style) out["style"] = *spec.style;
    return out;
}

Json delivery_file_json(const DeliveryFile& file) {
    Json out = Json::object();
    out["local_path"] = file.local_path;
    if (file.remote_path) out["remote_path"] = *file.remote_path;
    return out;
}

// The visitor for `PluginRequest`. It writes into the caller's object, which may already hold
// `id`, so no overload may use that key at the top level. There is no catch-all overload: a new
// kind of request doesn't compile until it has one here.
struct Fields {
    Json& out;

    void operator()(const request::Hello& r) {
        out["type"] = "hello";
        out["min_version"] = r.min_version;
        out["max_version"] = r.max_version;
        out["core_version"] = r.core_version;
        if (r.plugin) out["plugin"] = plugin_id_text(*r.plugin);
    }
    void operator()(const request::Describe&) { out["type"] = "describe"; }
    void operator()(const request::Validate& r) {
        out["type"] = "validate";
        out["options"] = r.options;
    }
    void operator()(const request::ValidateConnection& r) {
        out["type"] = "validate_connection";
        out["connection"] = r.connection;
        if (!r.unresolved.empty()) out["unresolved"] = r.unresolved;
    }
    void operator()(const request::Open& r) {
        out["type"] = "open";
        out["connection"] = r.connection;
        out["read_only"] = r.read_only;
        // Written only when true, while `read_only` goes out with either value.
        if (r.sandbox) out["sandbox"] = true;
    }
    void operator()(const request::Execute& r) {
        out["type"] = "execute";
        out["sql"] = r.sql;
        if (r.row_limit) out["row_limit"] = *r.row_limit;
    }
    void operator()(const request::Check& r) {
        out["type"] = "check";
        out["sql"] = r.sql;
    }
    void operator()(const request::Write& r) {
        out["type"] = "write";
        out["path"] = r.path;
        out["format"] = r.format;
        out["options"] = r.options;
        // The array keeps the order of the result sets and is written even when empty, unlike
        // `files` in a `deliver` request.
        Json sets = Json::array();
        for (const auto& spec : r.result_sets) sets.push_back(result_set_json(spec));
        out["result_sets"] = std::move(sets);
        if (r.template_value) out["template"] = *r.template_value;
    }
    void operator()(const request::ResultSetEnd&) { out["type"] = "result_set_end"; }
    void operator()(const request::Finish&) { out["type"] = "finish"; }
    void operator()(const request::Deliver& r) {
        out["type"] = "deliver";
        if (r.local_path) out["local_path"] = *r.local_path;
        if (r.remote_path) out["remote_path"] = *r.remote_path;
        if (!r.files.empty()) {
            Json files = Json::array();
            for (const auto& file : r.files) files.push_back(delivery_file_json(file));
            out["files"] = std::move(files);
        }
        out["connection"] = r.connection;
        out["options"] = r.options;
        if (r.message) {
            Json message = Json::object();
            message["title"] = r.message->title;
            message["text"] = r.message->text;
            if (r.message->html) message["html"] = *r.message->html;
            message["path"] = r.message->path;
            out["message"] = std::move(message);
        }
    }
    void operator()(const request::Load& r) {
        out["type"] = "load";
        out["name"] = r.name;
    }
    void operator()(const request::Close&) { out["type"] = "close"; }
    void operator()(const request::Cancel&) { out["type"] = "cancel"; }
};

}  // namespace

// `result_set_end`, `finish` and `cancel` concern a request already under way, so they go by the
// running one. A kind of request not named here counts as fresh, which a new one that continues an
// exchange would have to change.
RequestNumbering request_numbering(const PluginRequest& request) {
    if (std::holds_alternative<request::Hello>(request)) return RequestNumbering::never;
    if (std::holds_alternative<request::ResultSetEnd>(request) || std::holds_alternative<request::Finish>(request) ||
        std::holds_alternative<request::Cancel>(request))
        return RequestNumbering::running;
    return RequestNumbering::fresh;
}

// Without a number the `id` key is absent, not null.
base::Result<std::string> serialize_envelope(std::optional<std::uint64_t> id, const PluginRequest& request) {
    Json out = Json::object();
    if (id) out["id"] = *id;
    std::visit(Fields{out}, request);
    // `dump` throws when a string isn't valid UTF-8, for instance in SQL text or a path. The
    // exception is turned into a failed result here, so callers have one way of handling errors.
    try {
        return out.dump();
    } catch (const Json::exception& error) {
        return base::fail(error.what());
    }
}

base::Result<void> send_json_frame(BufferedWriter& writer, std::optional<std::uint64_t> id,
                                   const PluginRequest& request) {
    auto text = serialize_envelope(id, request);
    if (!text) return std::unexpected(text.error());
    // The leading byte marks the frame as JSON and is part of what `write_frame` is given:
    // `{"type":"close"}` has 16 bytes and is passed on as 17.
    text->insert(text->begin(), 'J');
    return write_frame(writer, std::as_bytes(std::span(*text)));
}

}  // namespace kiv
