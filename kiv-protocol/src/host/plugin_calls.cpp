/*
 * Offers the requests made to a running plugin as typed functions. Most of them send one request
 * and block until its reply comes, and a reply of another variant becomes an error. Writing is
 * split in two: send_write_request waits for nothing, and finish_write later collects the files.
 * The process is passed by reference and stays with the caller, while payloads are moved into the
 * request.
 */
#include "kiv-protocol/src/host/plugin_calls.h"

#include <fmt/format.h>

#include "kiv-protocol/src/host/reply_pump.h"

namespace kiv {

namespace {

// Sends the request and waits for the one reply variant that answers it.
template <typename Wanted>
PluginResult<Wanted> call(PluginProcess& process, const PluginRequest& request,
                          std::string_view waiting_for) {
    if (auto sent = send_request(process, request); !sent) return std::unexpected(sent.error());
    auto response = await_reply(process, waiting_for);
    if (!response) return std::unexpected(response.error());
    // get_if gives null when the reply holds another variant, which is reported together with what
    // was waited for.
    auto* wanted = std::get_if<Wanted>(&*response);
    if (!wanted) return std::unexpected(unexpected_reply_error(process, waiting_for, *response));
    return std::move(*wanted);
}

PluginResult<std::string> deliver(PluginProcess& process, request::Deliver request) {
    auto delivered = call<reply::Delivered>(process, std::move(request), "a delivered reply");
    if (!delivered) return std::unexpected(delivered.error());
    // A plugin that doesn't report its attempts counts as having made one. The number is kept on
    // the process because the caller gets only the location, and a failed delivery leaves the
    // earlier number in place.
    process.delivery_attempts = delivered->attempts.value_or(1);
    return std::move(delivered->location);
}

}  // namespace

PluginResult<reply::Describe> describe_plugin(PluginProcess& process) {
    return call<reply::Describe>(process, request::Describe{}, "a describe reply");
}

PluginResult<std::vector<ConnectionField>> describe_connection_fields(PluginProcess& process) {
    // Costs a full describe exchange; the rest of the reply is dropped.
    auto described = describe_plugin(process);
    if (!described) return std::unexpected(described.error());
    return std::move(described->connection_fields);
}

// The result has two levels: the error side means the exchange itself failed, while the returned
// list holds what the plugin objects to in the options.
PluginResult<std::vector<std::string>> validate_options_remote(PluginProcess& process, Json options) {
    auto validated =
        call<reply::Validated>(process, request::Validate{std::move(options)}, "a validate reply");
    if (!validated) return std::unexpected(validated.error());
    return std::move(validated->errors);
}

PluginResult<ConnectionCheck> validate_connection(PluginProcess& process, Json connection,
                                                  std::vector<std::string> unresolved) {
    // An unresolved setting keeps its place with null, or is appended as null.
    for (const auto& name : unresolved) connection[name] = nullptr;
    // Both arguments are moved away here, so the nulls have to be filled in first. The plugin gets
    // the names as well as the nulls.
    auto validated = call<reply::Validated>(
        process, request::ValidateConnection{std::move(connection), std::move(unresolved)},
        "a validated reply");
    if (!validated) return std::unexpected(validated.error());
    return ConnectionCheck{std::move(validated->errors), std::move(validated->warnings)};
}

PluginResult<void> open_connection(PluginProcess& process, Json connection, bool read_only) {
    return request_expect_ok(process, request::Open{std::move(connection), read_only, false},
                             "an open reply");
}

PluginResult<void> open_sandboxed(PluginProcess& process, Json connection) {
    // A sandboxed connection is also read-only: both flags are true, while open_connection lets
    // the caller choose the first and leaves the second false.
    return request_expect_ok(process, request::Open{std::move(connection), true, true}, "an open reply");
}

PluginResult<void> check_sql(PluginProcess& process, std::string_view sql) {
    // The SQL text travels beside the request as a separate argument, not as a member of Check.
    if (auto sent = send_request(process, request::Check{}, sql); !sent) return sent;
    return expect_ok_reply(process, "a check reply");
}

PluginResult<void> send_write_request(PluginProcess& process, std::string path, std::string format,
                                      Json options, std::vector<ResultSetSpec> result_sets,
                                      std::optional<Json> template_value) {
    // Success means only that the request was sent, not that the plugin accepted it.
    return send_request(process, request::Write{std::move(path), std::move(format), std::move(options),
                                                std::move(result_sets), std::move(template_value)});
}

PluginResult<WrittenFiles> finish_write(PluginProcess& process) {
    auto written = call<reply::Written>(process, request::Finish{}, "a written reply");
    if (!written) return std::unexpected(written.error());
    return WrittenFiles{std::move(written->files), std::move(written->warnings)};
}

PluginResult<std::string> deliver_files(PluginProcess& process, std::vector<DeliveryFile> files,
                                        Json connection, Json options) {
    // An empty list is refused before anything is sent, so `files.front()` below has an element to
    // work on.
    if (files.empty()) return plugin_failure(plugin_errors::Protocol{process.label, "nothing to deliver"});
    request::Deliver request;
    request.connection = std::move(connection);
    request.options = std::move(options);
    // A single file uses the plain path members, so it needs no `multi_file` capability. Two or
    // more go in the list, and without the capability they are refused here, before the plugin
    // hears of them.
    if (files.size() == 1) {
        request.local_path = std::move(files.front().local_path);
        request.remote_path = std::move(files.front().remote_path);
    } else if (has_capability(process, "multi_file")) {
        request.files = std::move(files);
    } else {
        return std::unexpected(plugin_message_error(
            process.label,
            fmt::format("{} files in one delivery, but the plugin doesn't advertise `multi_file`",
                        files.size())));
    }
    return deliver(process, std::move(request));
}

PluginResult<std::string> deliver_message(PluginProcess& process, DeliveryMessage message,
                                          std::vector<DeliveryFile> attachments, Json connection,
                                          Json options) {
    if (!has_capability(process, "message"))
        return std::unexpected(
            plugin_message_error(process.label, "a message, but the plugin doesn't advertise `message`"));
    request::Deliver request;
    // Attachments go in the list even when there is just one, unlike in deliver_files, and an
    // empty list is fine because the message itself is the content.
    request.files = std::move(attachments);
    request.connection = std::move(connection);
    request.options = std::move(options);
    request.message = std::move(message);
    return deliver(process, std::move(request));
}

}  // namespace kiv
