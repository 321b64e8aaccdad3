#pragma once
// The replies a plugin sends, one record per reply tag: the host's readers and, through the same
// field tables, the plugin's writer.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "kiv-protocol/src/wire/fields.h"
#include "kiv-protocol/src/wire/identity.h"
#include "lib/base/result.h"

namespace kiv {

using Json = nlohmann::ordered_json;

enum class LogLevel { Error, Warn, Info, Debug, Trace };

namespace reply {

struct Hello {
    std::uint32_t protocol_version = 0;
    PluginKind kind = PluginKind::source;
    std::string name;
    std::string version;
    std::vector<std::string> capabilities;
    std::vector<PluginId> provides;
};
struct VersionMismatch {
    std::uint32_t min_version = 0;
    std::uint32_t max_version = 0;
};
struct Describe {
    std::vector<ConnectionField> connection_fields;
    std::vector<OptionField> option_fields;
    std::optional<std::string> identifier_quote;
    std::optional<std::uint64_t> message_limit;
};
struct Validated {
    std::vector<std::string> errors;
    std::vector<std::string> warnings;
};
struct Ok {};
struct Result {
    std::vector<std::string> columns;
};
struct ResultEnd {
    std::uint64_t rows = 0;
};
struct NoResult {
    std::optional<std::uint64_t> rows_affected;
};
struct Written {
    std::vector<std::string> files;
    std::vector<std::string> warnings;
};
struct Delivered {
    std::string location;
    std::optional<std::uint32_t> attempts;
};
struct Loaded {
    std::string relation;
    std::uint64_t rows = 0;
    std::optional<std::string> warning;
};
struct Error {
    std::string message;
    std::optional<std::string> kind;
    std::optional<std::string> code;
};
struct Log {
    LogLevel level = LogLevel::Info;
    std::string message;
    Json fields = Json::object();
};
struct Progress {
    std::optional<std::string> message;
    std::optional<std::uint64_t> done;
    std::optional<std::uint64_t> total;
};

}  // namespace reply

// In the order of the reply tag table.
using Response = std::variant<reply::Hello, reply::VersionMismatch, reply::Describe, reply::Validated,
                              reply::Ok, reply::Result, reply::ResultEnd, reply::NoResult, reply::Written,
                              reply::Delivered, reply::Loaded, reply::Error, reply::Log, reply::Progress>;

// `hello`, `version_mismatch`, ... by position.
std::string_view response_tag(std::size_t index);
// `Hello`, `VersionMismatch`, ...: how messages name a reply.
std::string_view response_variant_name(const Response& response);

// Reads the reply selected by `tag` from the reply object's entries (other keys ignored).
base::Result<Response> read_response_fields(std::string_view tag, const Json& object);

// An optional request number and the reply, from a received JSON object.
struct ReceivedReply {
    std::optional<std::uint64_t> id;
    Response response;
};
base::Result<ReceivedReply> deserialize_envelope(const Json& value);

// A reply read straight from a JSON value: an object (any `id` ignored) or the positional form
// `["tag", field, ...]`.
base::Result<Response> deserialize_response(const Json& value);

// The reply envelope a plugin writes: `id` when it has one, `type`, then the reply's fields in
// declaration order, none left out but fields that hold none.
Json serialize_reply(std::optional<std::uint64_t> id, const Response& response);

}  // namespace kiv
