#pragma once
// One SQLite connection and its prepared statements, owned; errors as SQLite words them.

#include <sqlite3.h>

#include <memory>
#include <string>
#include <string_view>

#include "lib/base/result.h"

namespace sqlite_plugin {

struct StatementCloser {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementCloser>;

struct DatabaseCloser {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Database = std::unique_ptr<sqlite3, DatabaseCloser>;

// Opens the file read-only or read-write, never creating it, restricted to what SQL needs to read
// and write the data, and checks that it is a database.
base::Result<Database> open_database(const std::string& path, bool read_only);

// Prepares exactly one statement; text after it may only be white space and comments.
base::Result<Statement> prepare_one(sqlite3* db, std::string_view sql);

// Runs statements that return nothing (transaction control, DDL built by the plugin).
base::Result<void> run(sqlite3* db, const std::string& sql);

// A name as an SQL identifier: in double quotes, with its double quotes doubled.
std::string quote_identifier(std::string_view name);

}  // namespace sqlite_plugin
