/*
 * Answers the host's requests against one SQLite connection at a time. `handle` picks the method
 * by request type; `open` must succeed before `execute`, `check` or `load`, which otherwise get
 * the "not-open" error. `execute` waits out the configured delay, prepares one statement, then
 * reports a change count or sends column names, Arrow batches and a final row count. `cancel`
 * shares the connection handle with `replace_database`, so both take `handle_lock_`.
 */
#include "plugins/sqlite/src/sqlite_source.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "kiv-protocol/src/wire/fields.h"
#include "plugins/sqlite/src/errors.h"
#include "plugins/sqlite/src/result_stream.h"
#include "plugins/sqlite/src/table_load.h"

namespace sqlite_plugin {

namespace {

using kiv::HandlerResult;
using kiv::Json;
namespace reply = kiv::reply;

// Interrupts the statements of one request once it is cancelled. `cancel` interrupts a running
// statement at once, but an interrupt that comes before a statement has started is lost; SQLite
// asks this watch every thousand steps of its program, which catches that case too.
class InterruptOnCancel {
  public:
    // SQLite keeps the raw `this` pointer, so a watch can't be copied, and `context` must outlive
    // it.
    InterruptOnCancel(sqlite3* db, const kiv::RequestContext& context) : db_(db), context_(context) {
        sqlite3_progress_handler(db_, 1000, &InterruptOnCancel::interrupts, this);
    }
    // Unregisters the callback, as the connection outlives this watch and would go on calling a
    // dead object.
    ~InterruptOnCancel() { sqlite3_progress_handler(db_, 0, nullptr, nullptr); }
    InterruptOnCancel(const InterruptOnCancel&) = delete;
    InterruptOnCancel& operator=(const InterruptOnCancel&) = delete;

  private:
    // A nonzero return makes SQLite end the running statement with an interrupt error.
    static int interrupts(void* watch) {
        return static_cast<InterruptOnCancel*>(watch)->context_.cancelled() ? 1 : 0;
    }

    sqlite3* db_;
    const kiv::RequestContext& context_;
};

}  // namespace

// Compares the whole name after the last slash: `/opt/kiv-source-sqlite_plain` gives
// `sqlite_plain`, while a path with any suffix added to that name gives `sqlite`.
Personality personality_for(std::string_view executable) {
    auto slash = executable.find_last_of('/');
    auto file = slash == std::string_view::npos ? executable : executable.substr(slash + 1);
    if (file == "kiv-source-sqlite_plain") return {"sqlite_plain", {}};
    return {"sqlite", {"sessions", "check", "read_only", "load"}};
}

reply::Hello SqliteSource::hello() {
    reply::Hello hello;
    hello.kind = kiv::PluginKind::source;
    hello.name = personality_.name;
    hello.version = KIV_VERSION;
    hello.capabilities = personality_.capabilities;
    return hello;
}

HandlerResult SqliteSource::handle(const kiv::PluginRequest& request, kiv::RequestContext& context) {
    if (std::holds_alternative<kiv::request::Describe>(request))
        return reply::Describe{connection_fields(), {}, "\"", std::nullopt};
    if (auto* r = std::get_if<kiv::request::ValidateConnection>(&request))
        return check_connection_settings(r->connection, r->unresolved);
    if (auto* r = std::get_if<kiv::request::Open>(&request)) return open(*r);
    if (auto* r = std::get_if<kiv::request::Execute>(&request)) return execute(*r, context);
    if (auto* r = std::get_if<kiv::request::Check>(&request)) return check(*r);
    if (auto* r = std::get_if<kiv::request::Load>(&request)) return load(*r, context);
    return std::unexpected(kiv::unsupported_request(request, "sqlite/unsupported"));
}

// Holding the lock keeps the connection from being closed during the interrupt. With no database
// open this does nothing.
void SqliteSource::cancel() {
    std::lock_guard lock(handle_lock_);
    if (db_) sqlite3_interrupt(db_.get());
}

void SqliteSource::close() { replace_database(nullptr); }

void SqliteSource::replace_database(Database db) {
    // Declared outside the locked block, so the old connection is closed after the lock is
    // released and a cancel needn't wait for that.
    Database old;
    {
        std::lock_guard lock(handle_lock_);
        old = std::exchange(db_, std::move(db));
    }
}

// The pointer is borrowed and holds only until the next `replace_database`.
std::expected<sqlite3*, reply::Error> SqliteSource::session() const {
    if (!db_)
        return std::unexpected(plugin_error("no database is open; send `open` first", "usage", "not-open"));
    return db_.get();
}

HandlerResult SqliteSource::open(const kiv::request::Open& open) {
    // Bad settings are refused before anything is closed, so the current session survives them.
    auto settings = read_connection_settings(open.connection);
    if (!settings) return std::unexpected(settings.error());
    // A sandboxed session is always read-only, whatever else the request says.
    bool read_only = open.read_only || open.sandbox;
    // From here on the old session is gone: if the new database can't be opened, later requests
    // find none open.
    replace_database(nullptr);
    auto db = open_database(settings->path, read_only);
    if (!db) {
        std::string why = db.error().message;
        // SQLite says "unable to open database file" for a missing file, so the file is named.
        std::error_code error;
        // `:memory:` names no file. The overloads taking `error` don't throw on file system
        // errors.
        if (settings->path != ":memory:" && !std::filesystem::exists(settings->path, error))
            why = fmt::format("{} doesn't exist",
                              std::filesystem::absolute(settings->path, error).lexically_normal().string());
        return std::unexpected(
            plugin_error(fmt::format("can't open the SQLite database `{}`: {}", settings->path, why),
                         "connection", "open-failed"));
    }
    replace_database(std::move(*db));
    settings_ = std::move(*settings);
    return reply::Ok{};
}

// Sleeps at most 5 ms at a time, so a cancel is noticed soon: a 12 ms delay takes about 5, 5 and
// 2. A delay of zero skips the loop but still checks for a cancel.
bool SqliteSource::wait_delay(const kiv::RequestContext& context) {
    auto until = std::chrono::steady_clock::now() + settings_.delay;
    while (std::chrono::steady_clock::now() < until) {
        if (context.cancelled()) return false;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            std::chrono::milliseconds(5), until - std::chrono::steady_clock::now()));
    }
    return !context.cancelled();
}

HandlerResult SqliteSource::execute(const kiv::request::Execute& execute, kiv::RequestContext& context) {
    auto db = session();
    if (!db) return std::unexpected(db.error());
    if (!wait_delay(context))
        return std::unexpected(plugin_error("the statement was cancelled", "cancelled", "cancelled"));
    // Declared before the statement, so it is destroyed after it and covers preparing as well as
    // stepping.
    InterruptOnCancel watch(*db, context);
    auto statement = prepare_one(*db, execute.sql);
    if (!statement) return std::unexpected(database_error(*db, statement.error().message));
    int columns = sqlite3_column_count(statement->get());
    // No columns means no result set, as for CREATE or a plain INSERT. An INSERT with RETURNING
    // has columns and takes the path below.
    if (columns == 0) {
        // `sqlite3_changes64` keeps the count of the last insert, update or delete. After an
        // INSERT of 3 rows a CREATE TABLE would still read 3, but the total hasn't moved, so 0 is
        // reported.
        auto before = sqlite3_total_changes64(*db);
        int code = SQLITE_ROW;
        while (code == SQLITE_ROW) code = sqlite3_step(statement->get());
        if (code != SQLITE_DONE) return std::unexpected(database_error(*db));
        // Only inserts, updates and deletes change rows; other statements report none.
        bool changed = sqlite3_total_changes64(*db) != before;
        return reply::NoResult{changed ? static_cast<std::uint64_t>(sqlite3_changes64(*db)) : 0};
    }
    reply::Result result;
    for (int c = 0; c < columns; ++c) {
        // SQLite returns null here when it runs out of memory, and a string can't be built from
        // null.
        const char* name = sqlite3_column_name(statement->get(), c);
        result.columns.emplace_back(name ? name : "");
    }
    // The column names go out before the first step, so a statement that fails while running sends
    // its error after this reply.
    if (auto sent = context.reply(result); !sent)
        return std::unexpected(plugin_error(sent.error().message, "internal", "write-failed"));
    BatchLimits limits;
    // With `batch_rows` at 4, ten rows go out as batches of 4, 4 and 2.
    limits.rows = settings_.batch_rows;
    auto rows = stream_result(
        *db, statement->get(), execute.row_limit,
        [&](std::span<const std::byte> stream) { return context.send_arrow(stream); }, limits);
    if (!rows) return std::unexpected(rows.error());
    return reply::ResultEnd{*rows};
}

// Preparing parses the SQL and looks up its tables and columns, so a missing table is found
// without running anything. The delay doesn't apply here.
HandlerResult SqliteSource::check(const kiv::request::Check& check) {
    auto db = session();
    if (!db) return std::unexpected(db.error());
    auto statement = prepare_one(*db, check.sql);
    if (!statement) return std::unexpected(database_error(*db, statement.error().message));
    return reply::Ok{};
}

HandlerResult SqliteSource::load(const kiv::request::Load& load, kiv::RequestContext& context) {
    auto db = session();
    if (!db) return std::unexpected(db.error());
    // `load_table` pulls the frames one by one through this callback while its transaction is
    // open.
    auto loaded = load_table(*db, load.name, [&] { return context.next_arrow(); });
    if (!loaded) return std::unexpected(loaded.error());
    return *loaded;
}

}  // namespace sqlite_plugin
