/*
 * Declares the calls a host makes on a PluginProcess, from describing and validating, through
 * opening a connection, to writing and delivering files. Failures travel in the PluginResult as a
 * PluginError, so the value may be read only once the result has been tested. Writing is split in
 * two: send_write_request opens it and finish_write yields the files, which leaves room for the
 * caller to send data in between.
 */
#pragma once
// The typed requests of a started plugin: each sends its request, waits for its reply and
// returns what the caller needs of it.

#include <optional>
#include <string>
#include <vector>

#include "kiv-protocol/src/host/plugin_process.h"
#include "kiv-protocol/src/wire/requests.h"

namespace kiv {

PluginResult<reply::Describe> describe_plugin(PluginProcess& process);
PluginResult<std::vector<ConnectionField>> describe_connection_fields(PluginProcess& process);
PluginResult<std::vector<std::string>> validate_options_remote(PluginProcess& process, Json options);

// What the check found is data, not a failure: a call can succeed and still return entries in
// `errors`, so a caller has to look at both.
struct ConnectionCheck {
    std::vector<std::string> errors;
    std::vector<std::string> warnings;
};
PluginResult<ConnectionCheck> validate_connection(PluginProcess& process, Json connection,
                                                  std::vector<std::string> unresolved);
PluginResult<void> open_connection(PluginProcess& process, Json connection, bool read_only);
PluginResult<void> open_sandboxed(PluginProcess& process, Json connection);
PluginResult<void> check_sql(PluginProcess& process, std::string_view sql);

PluginResult<void> send_write_request(PluginProcess& process, std::string path, std::string format,
                                      Json options, std::vector<ResultSetSpec> result_sets,
                                      std::optional<Json> template_value);
struct WrittenFiles {
    std::vector<std::string> files;
    std::vector<std::string> warnings;
};
PluginResult<WrittenFiles> finish_write(PluginProcess& process);

PluginResult<std::string> deliver_files(PluginProcess& process, std::vector<DeliveryFile> files,
                                        Json connection, Json options);
PluginResult<std::string> deliver_message(PluginProcess& process, DeliveryMessage message,
                                          std::vector<DeliveryFile> attachments, Json connection,
                                          Json options);

}  // namespace kiv
