#pragma once
// The settings of a SQLite connection: the database file, and two that tune a run and are read
// but not described, so that `kiv init` asks only for the file: how many rows a batch carries,
// and how long each statement waits before it runs (which lets tests stop a run mid-statement).

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "kiv-protocol/src/wire/fields.h"
#include "kiv-protocol/src/wire/replies.h"

namespace sqlite_plugin {

struct ConnectionSettings {
    std::string path;
    std::size_t batch_rows = 65536;
    std::chrono::milliseconds delay{0};
};

// What `describe` lists: `path` alone.
std::vector<kiv::ConnectionField> connection_fields();

// The settings of an `open`, or the first one that is unusable.
std::expected<ConnectionSettings, kiv::reply::Error> read_connection_settings(const kiv::Json& connection);

// Every problem of the settings (skipping the unresolved ones), and a warning per unknown key.
kiv::reply::Validated check_connection_settings(const kiv::Json& connection,
                                                const std::vector<std::string>& unresolved);

}  // namespace sqlite_plugin
