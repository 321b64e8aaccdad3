#include "plugins/sqlite/src/database.h"

#include <array>

namespace sqlite_plugin {

namespace {

// SQL functions that no statement may call, refused when it is prepared. `fts3_tokenizer` hands
// out the address of a tokenizer and, given one, registers any address as a tokenizer that the
// next full-text table calls into; `load_extension` runs native code from a file. SQLite refuses
// the latter by default; both are named so that neither depends on how the library was built.
constexpr std::array<std::string_view, 2> refused_functions = {"fts3_tokenizer", "load_extension"};

int refuse_functions(void*, int action, const char*, const char* function, const char*, const char*) {
    if (action != SQLITE_FUNCTION || function == nullptr) return SQLITE_OK;
    for (std::string_view refused : refused_functions) {
        if (sqlite3_stricmp(function, refused.data()) == 0) return SQLITE_DENY;
    }
    return SQLITE_OK;
}

// What the SQL that the plugin is sent may reach, beyond the database's own data: the pointer
// form of `fts3_tokenizer` off, no writes to the schema's internals (defensive mode), and no
// function with side effects run from a view or trigger that the database file brings (the
// schema is untrusted).
base::Result<void> restrict_connection(sqlite3* db) {
    const std::pair<int, int> settings[] = {{SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0},
                                            {SQLITE_DBCONFIG_DEFENSIVE, 1},
                                            {SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0}};
    for (const auto& [option, value] : settings) {
        if (sqlite3_db_config(db, option, value, nullptr) != SQLITE_OK)
            return base::fail("this SQLite library can't restrict its connections: " +
                              std::string(sqlite3_errmsg(db)));
    }
    if (sqlite3_set_authorizer(db, refuse_functions, nullptr) != SQLITE_OK)
        return base::fail("this SQLite library can't refuse functions: " + std::string(sqlite3_errmsg(db)));
    return {};
}

// Whether the text holds only white space, semicolons and comments.
bool only_separators(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' || c == ';') {
            ++i;
        } else if (text.substr(i, 2) == "--") {
            auto end = text.find('\n', i);
            i = end == std::string_view::npos ? text.size() : end + 1;
        } else if (text.substr(i, 2) == "/*") {
            auto end = text.find("*/", i + 2);
            i = end == std::string_view::npos ? text.size() : end + 2;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

base::Result<Database> open_database(const std::string& path, bool read_only) {
    // A path is a file name, never a URI that could carry its own open mode.
    std::string file = path.starts_with("file:") ? "./" + path : path;
    // A source reads a database that is there: opening never creates one, so a mistyped path is
    // an error and not a new, empty database.
    int flags = read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
    // One thread uses the connection; the reader thread only calls sqlite3_interrupt, which
    // needs no lock. The connection's mutex cost a sixth of a large result's time.
    flags |= SQLITE_OPEN_NOMUTEX;
    sqlite3* handle = nullptr;
    int code = sqlite3_open_v2(file.c_str(), &handle, flags, nullptr);
    Database db(handle);
    if (code != SQLITE_OK) return base::fail(db ? sqlite3_errmsg(db.get()) : sqlite3_errstr(code));
    sqlite3_extended_result_codes(db.get(), 1);
    if (auto restricted = restrict_connection(db.get()); !restricted)
        return std::unexpected(restricted.error());
    // Opening is lazy: reading the schema is what finds a file that isn't a database.
    if (auto checked = run(db.get(), "PRAGMA schema_version"); !checked)
        return std::unexpected(checked.error());
    return db;
}

base::Result<Statement> prepare_one(sqlite3* db, std::string_view sql) {
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, &tail) != SQLITE_OK)
        return base::fail(sqlite3_errmsg(db));
    Statement statement(raw);
    if (!statement) return base::fail("the SQL text holds no statement");
    if (!only_separators(std::string_view(tail, sql.data() + sql.size() - tail)))
        return base::fail("the SQL text holds more than one statement; send them one at a time");
    return statement;
}

base::Result<void> run(sqlite3* db, const std::string& sql) {
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        return base::fail(sqlite3_errmsg(db));
    return {};
}

std::string quote_identifier(std::string_view name) {
    std::string quoted = "\"";
    for (char c : name) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

}  // namespace sqlite_plugin
