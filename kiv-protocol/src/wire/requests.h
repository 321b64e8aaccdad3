#pragma once
// The requests the host sends, in wire order, and their envelope: compact JSON with the request
// number first (when it has one), then `type`, then the request's fields. Plugins read them back
// through the same field tables.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "kiv-protocol/src/wire/buffered_io.h"
#include "kiv-protocol/src/wire/identity.h"
#include "lib/base/result.h"

namespace kiv {

using Json = nlohmann::ordered_json;

struct ResultSetSpec {
    std::string name;
    std::string query;
    std::uint64_t result_index = 1;
    std::optional<std::string> anchor;
    std::optional<bool> header;
    std::map<std::string, Json> columns;  // column name to its options, in byte order
    std::optional<bool> autofit;
    std::optional<Json> style;
};

struct DeliveryFile {
    std::string local_path;
    std::optional<std::string> remote_path;
};

struct DeliveryMessage {
    std::string title;
    std::string text;
    std::optional<std::string> html;
    std::string path;
};

namespace request {

struct Hello {
    std::uint32_t min_version = 1;
    std::uint32_t max_version = 1;
    std::string core_version;
    std::optional<PluginId> plugin;
};
struct Describe {};
struct Validate {
    Json options = Json::object();
};
struct ValidateConnection {
    Json connection = Json::object();
    std::vector<std::string> unresolved;
};
struct Open {
    Json connection = Json::object();
    bool read_only = false;
    bool sandbox = false;
};
struct Execute {
    std::string sql;
    std::optional<std::uint64_t> row_limit;
};
struct Check {
    std::string sql;
};
struct Write {
    std::string path;
    std::string format;
    Json options = Json::object();
    std::vector<ResultSetSpec> result_sets;
    std::optional<Json> template_value;
};
struct ResultSetEnd {};
struct Finish {};
struct Deliver {
    std::optional<std::string> local_path;
    std::optional<std::string> remote_path;
    std::vector<DeliveryFile> files;
    Json connection = Json::object();
    Json options = Json::object();
    std::optional<DeliveryMessage> message;
};
struct Load {
    std::string name;
};
struct Close {};
struct Cancel {};

}  // namespace request

using PluginRequest =
    std::variant<request::Hello, request::Describe, request::Validate, request::ValidateConnection,
                 request::Open, request::Execute, request::Check, request::Write, request::ResultSetEnd,
                 request::Finish, request::Deliver, request::Load, request::Close, request::Cancel>;

enum class RequestNumbering { never, fresh, running };

// Whether a request takes a new number, the running one, or none.
RequestNumbering request_numbering(const PluginRequest& request);

// Fails only when a text is not valid UTF-8.
base::Result<std::string> serialize_envelope(std::optional<std::uint64_t> id, const PluginRequest& request);

// `hello`, `describe`, ...
std::string_view request_tag(const PluginRequest& request);

// Writes the envelope as one `J` frame; the caller holds the plugin's stdin lock.
base::Result<void> send_json_frame(BufferedWriter& writer, std::optional<std::uint64_t> id,
                                   const PluginRequest& request);

// The same frame for an `execute` or `check` request whose own `sql` is empty, with `sql` in its
// place: the text is escaped as it is written, so that a statement of hundreds of megabytes goes
// to the plugin without a JSON value or a whole frame made of it first. The bytes, and the
// failure on a text that is not valid UTF-8, are those of `send_json_frame` for the request
// holding `sql`.
base::Result<void> send_json_frame_with_sql(BufferedWriter& writer, std::optional<std::uint64_t> id,
                                            const PluginRequest& request, std::string_view sql);

// A request as a plugin receives it: its optional number and the request, from a JSON object.
struct ReceivedRequest {
    std::optional<std::uint64_t> id;
    PluginRequest request;
};
base::Result<ReceivedRequest> deserialize_request(const Json& value);

}  // namespace kiv
