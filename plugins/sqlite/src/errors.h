#pragma once
// The plugin's `error` replies: the message, the kind of failure and the plugin's own code
// (`sqlite/<name>`, the form `kiv explain` knows as a plugin's code).

#include <sqlite3.h>

#include <string>

#include "kiv-protocol/src/wire/replies.h"

namespace sqlite_plugin {

inline kiv::reply::Error plugin_error(std::string message, std::string kind, std::string code) {
    return kiv::reply::Error{std::move(message), std::move(kind), "sqlite/" + std::move(code)};
}

// A failure of SQLite while it prepares or runs a statement, in SQLite's words unless the
// caller has its own; an interrupt is a cancellation.
inline kiv::reply::Error database_error(sqlite3* db, std::string message = {}) {
    if (sqlite3_errcode(db) == SQLITE_INTERRUPT)
        return plugin_error("the statement was cancelled", "cancelled", "cancelled");
    return plugin_error(message.empty() ? sqlite3_errmsg(db) : std::move(message), "query", "query-failed");
}

}  // namespace sqlite_plugin
