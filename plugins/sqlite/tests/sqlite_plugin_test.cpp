#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <tuple>

#include "kiv-protocol/src/host/handshake.h"
#include "kiv-protocol/src/host/plugin_calls.h"
#include "kiv-protocol/src/host/plugin_process.h"
#include "kiv-protocol/src/host/reply_pump.h"
#include "kiv-protocol/src/host/source_session.h"
#include "kiv-protocol/tests/host/host_fixture.h"
#include "lib/arrow/access.h"
#include "lib/arrow/builder.h"
#include "lib/arrow/stream_reader.h"
#include "lib/arrow/stream_writer.h"
#include "lib/arrow/type_text.h"

namespace kiv {
namespace {

namespace fs = std::filesystem;

// A fresh folder with a small database built through SQLite itself.
struct Fixture {
    fs::path folder;
    fs::path database;

    explicit Fixture(const char* sql = "") {
        std::string pattern = (fs::temp_directory_path() / "kiv-sqlite-XXXXXX").string();
        folder = ::mkdtemp(pattern.data());
        database = folder / "shop.db";
        sqlite3* db = nullptr;
        sqlite3_open(database.c_str(), &db);
        char* error = nullptr;
        sqlite3_exec(db, sql, nullptr, nullptr, &error);
        EXPECT_EQ(error, nullptr) << error;
        sqlite3_close(db);
    }
    ~Fixture() { fs::remove_all(folder); }
};

constexpr const char* shop_sql = R"(
    CREATE TABLE items (id INTEGER, name TEXT, price REAL, photo BLOB, note);
    INSERT INTO items VALUES (1, 'pen', 1.5, x'00ff', 7), (2, 'ink', NULL, NULL, 'blue'), (3, NULL, 2, x'', 2.5);
)";

PluginProcess start_plugin() {
    auto process =
        plugin_handshake(SQLITE_PLUGIN_EXECUTABLE, std::nullopt, discard_plugin_log(), std::nullopt);
    EXPECT_TRUE(process) << (process ? "" : fmt_plugin_error(process.error()));
    return std::move(*process);
}

PluginProcess open_session(const fs::path& database, bool read_only) {
    auto process = start_plugin();
    auto opened = open_connection(process, Json{{"path", database.string()}}, read_only);
    EXPECT_TRUE(opened) << (opened ? "" : fmt_plugin_error(opened.error()));
    return process;
}

std::string error_text(const PluginError& error) { return fmt_plugin_error(error); }

// The process-wide entry of a started plugin, through which a stop sends its `cancel`.
RunningPlugin registered(const PluginProcess& process) {
    for (const auto& running : running_plugins())
        if (running.registry_id == process.registry_id) return running;
    ADD_FAILURE() << "the plugin isn't among the running plugins";
    return {};
}

Json json(const char* text) { return Json::parse(text); }

// What one execute brought back through the session call.
struct Executed {
    PluginResult<ExecuteOutcome> outcome;
    testing::KeptBatches kept;

    // The plugin's `error` reply, when the execute ended with one.
    const plugin_errors::Remote* error() const {
        return outcome ? nullptr : outcome.error().as<plugin_errors::Remote>();
    }
    std::vector<std::string> types() const {
        std::vector<std::string> names;
        for (const auto& field : outcome->as<ExecuteOutcome::Rows>()->schema->fields)
            names.push_back(arrow::arrow_type_text(field.type));
        return names;
    }
};

Executed run_sql(PluginProcess& process, std::string sql,
                 std::optional<std::uint64_t> row_limit = std::nullopt) {
    testing::KeptBatches kept;
    auto outcome = await_execute_reply(process, std::move(sql), row_limit, kept.sink());
    return Executed{std::move(outcome), std::move(kept)};
}

// The Arrow frames of one execute, read straight off the pump: the batch sizes they carried.
std::vector<std::int64_t> batch_sizes(PluginProcess& process, std::string sql) {
    std::vector<std::int64_t> sizes;
    EXPECT_TRUE(send_request(process, request::Execute{std::move(sql), std::nullopt}));
    for (;;) {
        auto reply = reply_pump(process, std::nullopt, "result data");
        if (!reply) {
            ADD_FAILURE() << error_text(reply.error());
            return sizes;
        }
        if (auto* arrow = std::get_if<ArrowBytes>(&*reply)) {
            auto stream = arrow::read_stream(arrow->bytes);
            EXPECT_TRUE(stream);
            for (const auto& batch : stream->batches) sizes.push_back(batch.num_rows);
        } else if (!std::holds_alternative<reply::Result>(std::get<Response>(*reply))) {
            return sizes;
        }
    }
}

TEST(SqlitePlugin, HandshakeDescribeAndClose) {
    auto process = start_plugin();
    const auto& hello = hello_info(process);
    EXPECT_EQ(hello.name, "sqlite");
    EXPECT_EQ(hello.provides, (std::vector<PluginId>{{PluginKind::source, "sqlite"}}));
    EXPECT_EQ(hello.capabilities, (std::vector<std::string>{"sessions", "check", "read_only", "load"}));

    auto described = describe_plugin(process);
    ASSERT_TRUE(described) << error_text(described.error());
    std::vector<std::tuple<std::string, bool, bool>> fields;
    for (const auto& field : described->connection_fields)
        fields.emplace_back(field.name, field.required, field.secret);
    // What `kiv init` asks: the database file alone; the tuning settings are read, not described.
    EXPECT_EQ(fields, (std::vector<std::tuple<std::string, bool, bool>>{{"path", true, false}}));
    EXPECT_EQ(described->connection_fields[0].kind, ConnectionFieldKind::path);
    EXPECT_EQ(described->identifier_quote, "\"");

    auto checked = validate_connection(
        process, Json{{"path", 3}, {"host", "x"}, {"batch_rows", 0}, {"delay_ms", 5}, {"password", "pw"}},
        {});
    ASSERT_TRUE(checked);
    EXPECT_EQ(checked->errors, (std::vector<std::string>{
                                   "the `path` setting must be a file path",
                                   "the `batch_rows` setting must be a whole number of at least 1, got 0"}));
    // SQLite files have no password, so a `password` setting is one the plugin doesn't know.
    EXPECT_EQ(checked->warnings,
              (std::vector<std::string>{"unknown setting `host`", "unknown setting `password`"}));
    auto unresolved = validate_connection(process, Json{{"path", "{{ x }}"}, {"delay_ms", "{{ d }}"}},
                                          {"path", "delay_ms"});
    ASSERT_TRUE(unresolved);
    EXPECT_TRUE(unresolved->errors.empty());

    auto id = process.registry_id;
    close_plugin(std::move(process));
    for (const auto& running : running_plugins()) EXPECT_NE(running.registry_id, id);
}

TEST(SqlitePlugin, PlainNameClaimsNoSessionsNorReadOnly) {
    auto process =
        plugin_handshake(SQLITE_PLAIN_PLUGIN_EXECUTABLE, PluginId{PluginKind::source, "sqlite_plain"},
                         discard_plugin_log(), std::nullopt);
    ASSERT_TRUE(process) << error_text(process.error());
    EXPECT_EQ(hello_info(*process).name, "sqlite_plain");
    EXPECT_TRUE(hello_info(*process).capabilities.empty());
}

TEST(SqlitePlugin, OpenRefusals) {
    Fixture fixture(shop_sql);
    fs::path missing = fixture.folder / "missing.db";
    fs::path not_a_database = fixture.folder / "notes.txt";
    std::ofstream(not_a_database) << "this is not a database, only some text that is long enough to tell";
    struct Case {
        Json connection;
        bool read_only;
        std::string error;
    };
    const Case cases[] = {
        {Json::object(), true, "the connection has no `path` setting"},
        {Json{{"path", ""}}, false, "the `path` setting must be a file path"},
        // A database that isn't there is never created, whichever way it is opened.
        {Json{{"path", missing.string()}}, true,
         "can't open the SQLite database `" + missing.string() + "`: " + missing.string() + " doesn't exist"},
        {Json{{"path", missing.string()}}, false,
         "can't open the SQLite database `" + missing.string() + "`: " + missing.string() + " doesn't exist"},
        {Json{{"path", not_a_database.string()}}, true,
         "can't open the SQLite database `" + not_a_database.string() + "`: file is not a database"},
        // A URI would carry its own open mode; it is taken as a plain file name.
        {Json{{"path", "file:" + missing.string() + "?mode=rwc"}}, false,
         "can't open the SQLite database `file:" + missing.string() + "?mode=rwc`: " +
             (fs::current_path() / ("file:" + missing.string() + "?mode=rwc")).lexically_normal().string() +
             " doesn't exist"},
    };
    auto process = start_plugin();
    for (const auto& c : cases) {
        auto opened = open_connection(process, c.connection, c.read_only);
        ASSERT_FALSE(opened) << c.connection.dump();
        EXPECT_EQ(error_text(opened.error()), c.error);
        const auto& remote = *opened.error().as<plugin_errors::Remote>();
        EXPECT_EQ(remote.code, c.connection.contains("path") && c.connection["path"] != ""
                                   ? "sqlite/open-failed"
                                   : "sqlite/bad-setting");
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(fixture.folder), fs::directory_iterator()), 2);
    // An in-memory database is no file to look for.
    ASSERT_TRUE(open_connection(process, Json{{"path", ":memory:"}}, false));

    auto before_open = start_plugin();
    auto refused = check_sql(before_open, "SELECT 1");
    ASSERT_FALSE(refused);
    EXPECT_EQ(error_text(refused.error()), "no database is open; send `open` first");
}

Json rows_of(const Executed& executed) {
    EXPECT_TRUE(executed.outcome) << error_text(executed.outcome.error());
    return executed.kept.rows();
}

TEST(SqlitePlugin, CheckPreparesWithoutRunning) {
    Fixture fixture(shop_sql);
    auto process = open_session(fixture.database, false);
    EXPECT_TRUE(check_sql(process, "DELETE FROM items -- not run\n;"));
    struct Case {
        const char* sql;
        const char* error;
    };
    const Case cases[] = {
        {"SELEC 1", "near \"SELEC\": syntax error"},
        {"SELECT * FROM nowhere", "no such table: nowhere"},
        {"SELECT 1; SELECT 2", "the SQL text holds more than one statement; send them one at a time"},
        {"  -- nothing\n", "the SQL text holds no statement"},
    };
    for (const auto& c : cases) {
        auto checked = check_sql(process, c.sql);
        ASSERT_FALSE(checked) << c.sql;
        EXPECT_EQ(error_text(checked.error()), c.error);
    }
    EXPECT_EQ(rows_of(run_sql(process, "SELECT count(*) FROM items")), json("[[3]]"));
}

TEST(SqlitePlugin, ExecuteTypesValuesAndLimits) {
    Fixture fixture(shop_sql);
    auto process = open_session(fixture.database, true);
    auto rows =
        run_sql(process, "SELECT id, name, price, photo, note, NULL AS unknown FROM items ORDER BY id");
    // `price` mixes a real with a whole number; `note` mixes all three storage classes but blobs.
    EXPECT_EQ(rows_of(rows), json(R"([[1, "pen", 1.5, "00ff", "7", null],
                                      [2, "ink", null, null, "blue", null],
                                      [3, null, 2.0, "", "2.5", null]])"));
    EXPECT_EQ(rows.types(), (std::vector<std::string>{"Int64", "Utf8", "Float64", "Binary", "Utf8", "Utf8"}));
    EXPECT_EQ(rows.outcome->as<ExecuteOutcome::Rows>()->row_count, 3u);

    auto limited = run_sql(process, "SELECT id FROM items ORDER BY id", 2);
    EXPECT_EQ(rows_of(limited), json("[[1], [2]]"));
    EXPECT_EQ(limited.outcome->as<ExecuteOutcome::Rows>()->row_count, 2u);

    // No rows: one frame with the schema alone, typed by the declared columns.
    auto empty = run_sql(process, "SELECT id, name, price, photo, note FROM items WHERE id > 10");
    EXPECT_EQ(rows_of(empty), json("[]"));
    EXPECT_EQ(empty.types(), (std::vector<std::string>{"Int64", "Utf8", "Float64", "Binary", "Utf8"}));

    auto failed = run_sql(process, "SELECT * FROM nowhere");
    ASSERT_TRUE(failed.error());
    EXPECT_EQ(failed.error()->message, "no such table: nowhere");
    EXPECT_EQ(failed.error()->code, "sqlite/query-failed");
    EXPECT_EQ(failed.error()->kind, "query");
}

TEST(SqlitePlugin, StatementsWithoutRowsAndReadOnlySessions) {
    Fixture fixture(shop_sql);
    auto writer = open_session(fixture.database, false);
    struct Case {
        const char* sql;
        std::uint64_t affected;
    };
    const Case cases[] = {{"CREATE TABLE log (line TEXT)", 0},
                          {"INSERT INTO log SELECT name FROM items", 3},
                          {"UPDATE log SET line = 'x' WHERE line IS NULL", 1}};
    for (const auto& c : cases) {
        auto done = run_sql(writer, c.sql);
        ASSERT_TRUE(done.outcome) << error_text(done.outcome.error());
        ASSERT_TRUE(done.outcome->as<ExecuteOutcome::NoResult>()) << c.sql;
        EXPECT_EQ(done.outcome->as<ExecuteOutcome::NoResult>()->rows_affected, c.affected) << c.sql;
    }

    auto reader = open_session(fixture.database, true);
    auto refused = run_sql(reader, "DELETE FROM items");
    ASSERT_TRUE(refused.error());
    EXPECT_EQ(refused.error()->message, "attempt to write a readonly database");
    EXPECT_EQ(rows_of(run_sql(reader, "SELECT count(*) FROM items")), json("[[3]]"));
}

// Defensive mode: a statement may change the data, never the file's own record of its schema,
// which would corrupt the database.
TEST(SqlitePlugin, TheSchemaRecordCantBeRewritten) {
    Fixture fixture(shop_sql);
    auto writer = open_session(fixture.database, false);
    ASSERT_TRUE(run_sql(writer, "PRAGMA writable_schema = ON").outcome);
    auto refused =
        run_sql(writer, "UPDATE sqlite_schema SET sql = 'CREATE TABLE items (x)' WHERE name = 'items'");
    ASSERT_TRUE(refused.error());
    EXPECT_EQ(refused.error()->message, "table sqlite_master may not be modified");
}

TEST(SqlitePlugin, LargeResultsComeInBoundedBatches) {
    Fixture fixture;
    auto process = open_session(fixture.database, false);
    EXPECT_EQ(batch_sizes(process,
                          "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c LIMIT 150000) "
                          "SELECT x, 'row ' || x FROM c"),
              (std::vector<std::int64_t>{65536, 65536, 18928}));

    // A value that doesn't fit the type the first batch chose stops the result, naming the column.
    auto mixed = run_sql(process,
                         "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c LIMIT 65537) "
                         "SELECT CASE WHEN x <= 65536 THEN x ELSE 'late text' END AS v FROM c");
    ASSERT_TRUE(mixed.error());
    EXPECT_EQ(mixed.error()->message,
              "column `v` holds a TEXT value in row 65537 that doesn't fit the type int64 its "
              "first rows gave it; convert the column in the query, for example with CAST(v AS TEXT)");
    EXPECT_EQ(mixed.error()->code, "sqlite/mixed-column");
}

TEST(SqlitePlugin, BatchRowsSettingSplitsResults) {
    Fixture fixture;
    auto process = start_plugin();
    ASSERT_TRUE(
        open_connection(process, Json{{"path", fixture.database.string()}, {"batch_rows", 4}}, false));
    EXPECT_EQ(batch_sizes(process,
                          "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c LIMIT 10) "
                          "SELECT x FROM c"),
              (std::vector<std::int64_t>{4, 4, 2}));
    auto refused =
        open_connection(process, Json{{"path", fixture.database.string()}, {"batch_rows", -2}}, false);
    ASSERT_FALSE(refused);
    EXPECT_EQ(error_text(refused.error()),
              "the `batch_rows` setting must be a whole number of at least 1, got -2");
}

// Texts are checked for UTF-8 a batch at a time, yet the value reported is the first one that
// fails in row order, whether it fails for its bytes or for its type.
TEST(SqlitePlugin, TheFirstTextThatIsNotUtf8StopsTheResult) {
    Fixture fixture;
    auto process = start_plugin();
    ASSERT_TRUE(
        open_connection(process, Json{{"path", fixture.database.string()}, {"batch_rows", 4}}, false));
    auto not_utf8 = [](const char* column, int row) {
        return fmt::format(
            "column `{}` holds a TEXT (not UTF-8) value in row {} that doesn't fit the type utf8 its first "
            "rows gave it; convert the column in the query, for example with CAST({} AS TEXT)",
            column, row, column);
    };
    const std::string late_text =
        "column `n` holds a TEXT value in row 6 that doesn't fit the type int64 its first rows gave "
        "it; convert the column in the query, for example with CAST(n AS TEXT)";
    // Rows 1 to 4 make the first batch, which types `t` as utf8 and `n` as int64.
    const std::string head = "('a', 1), ('b', 2), ('c', 3), ('d', 4)";
    struct Case {
        std::string rows;
        std::string message;
    };
    for (const auto& [rows, message] : std::vector<Case>{
             {"('a', 1), (CAST(x'ff' AS TEXT), 2), ('c', 3)", not_utf8("t", 2)},
             {head + ", ('e', 5), (CAST(x'c328' AS TEXT), 6)", not_utf8("t", 6)},
             // Each half of a two-byte letter is no text, though the two side by side are one.
             {"('a', 1), (CAST(x'c3' AS TEXT), 2), (CAST(x'a9' AS TEXT), 3)", not_utf8("t", 2)},
             {"('a', 1), (CAST(x'c3a9' AS TEXT), 2), (CAST(x'a9' AS TEXT), 3)", not_utf8("t", 3)},
             // Two faults in one batch: the earlier row wins, and in one row the earlier column.
             {head + ", (CAST(x'ff' AS TEXT), 5), ('f', 'six')", not_utf8("t", 5)},
             {head + ", ('e', 5), ('f', 'six'), (CAST(x'ff' AS TEXT), 7)", late_text},
             {head + ", ('e', 5), (CAST(x'ff' AS TEXT), 'six')", not_utf8("t", 6)},
         }) {
        auto executed = run_sql(process, "SELECT column1 AS t, column2 AS n FROM (VALUES " + rows + ")");
        ASSERT_TRUE(executed.error()) << rows;
        EXPECT_EQ(executed.error()->message, message) << rows;
        EXPECT_EQ(executed.error()->code, "sqlite/mixed-column") << rows;
    }
}

// A cancel that arrives while a statement waits out its `delay_ms` ends it before it runs.
TEST(SqlitePlugin, CancelEndsTheDelayBeforeAStatement) {
    Fixture fixture("CREATE TABLE t (x INTEGER);");
    auto process = start_plugin();
    ASSERT_TRUE(
        open_connection(process, Json{{"path", fixture.database.string()}, {"delay_ms", 60000}}, false));
    // The cancel follows the statement as soon as it is sent; without it the delay is a minute.
    RunningPlugin plugin = registered(process);
    ASSERT_TRUE(plugin.current_request);
    std::thread canceller([&plugin, before = plugin.current_request->load()] {
        while (plugin.current_request->load() == before) std::this_thread::yield();
        EXPECT_TRUE(send_cancel(plugin));
    });
    auto cancelled = run_sql(process, "INSERT INTO t VALUES (1)");
    canceller.join();
    ASSERT_TRUE(cancelled.error());
    EXPECT_EQ(cancelled.error()->kind, "cancelled");
    ASSERT_TRUE(open_connection(process, Json{{"path", fixture.database.string()}}, false));
    EXPECT_EQ(rows_of(run_sql(process, "SELECT count(*) FROM t")), json("[[0]]"));
}

TEST(SqlitePlugin, CancelInterruptsTheRunningStatement) {
    Fixture fixture;
    auto process = open_session(fixture.database, false);
    ASSERT_TRUE(send_request(process, request::Execute{"WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT "
                                                       "x + 1 FROM c) SELECT count(*) FROM c",
                                                       std::nullopt}));
    // The plugin answers `result` right before it steps the statement, which never ends by itself.
    auto started = await_reply(process, "an execute reply");
    ASSERT_TRUE(started && std::holds_alternative<reply::Result>(*started));
    ASSERT_TRUE(send_cancel(registered(process)));
    auto cancelled = await_reply(process, "result data");
    ASSERT_FALSE(cancelled);
    const auto* error = cancelled.error().as<plugin_errors::Remote>();
    ASSERT_TRUE(error) << error_text(cancelled.error());
    EXPECT_EQ(error->message, "the statement was cancelled");
    EXPECT_EQ(error->kind, "cancelled");
    // The session goes on.
    EXPECT_EQ(rows_of(run_sql(process, "SELECT 1")), json("[[1]]"));
}

// The host sends `cancel` right behind the request it names, so the plugin can read it before
// it has started that request; the statement must still end. Repeated, as the two frames arrive
// in either order of the plugin's two threads.
TEST(SqlitePlugin, CancelSentRightBehindItsStatementEndsIt) {
    Fixture fixture;
    auto process = open_session(fixture.database, false);
    RunningPlugin plugin = registered(process);
    ASSERT_TRUE(plugin.current_request);
    for (int attempt = 0; attempt < 20; ++attempt) {
        auto before = plugin.current_request->load();
        std::atomic<bool> ended{false};
        bool lost = false;
        std::thread canceller([&] {
            while (plugin.current_request->load() == before) std::this_thread::yield();
            EXPECT_TRUE(send_cancel(plugin));
            // A lost cancel leaves the statement running for ever: cancel it again, and fail.
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!ended && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (ended) return;
            lost = true;
            send_cancel(plugin);
        });
        auto cancelled = run_sql(process,
                                 "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) "
                                 "SELECT count(*) FROM c");
        ended = true;
        canceller.join();
        ASSERT_FALSE(lost) << "attempt " << attempt;
        ASSERT_TRUE(cancelled.error());
        EXPECT_EQ(cancelled.error()->kind, "cancelled");
    }
    // A cancel that named a finished request reaches nothing.
    EXPECT_TRUE(send_cancel(plugin));
    EXPECT_EQ(rows_of(run_sql(process, "SELECT 1")), json("[[1]]"));
}

// A lookup table as the host builds one.
arrow::RecordBatch lookup_batch() {
    auto schema = std::make_shared<arrow::Schema>();
    schema->fields = {arrow::field("code", arrow::int64()), arrow::field("label", arrow::utf8()),
                      arrow::field("rate", arrow::float64()), arrow::field("active", arrow::boolean()),
                      arrow::field("since", arrow::date32())};
    arrow::Int64Builder codes;
    arrow::Utf8Builder labels;
    arrow::Float64Builder rates;
    arrow::BooleanBuilder active;
    arrow::Date32Builder since;
    codes.append(1), labels.append("it's \"one\""), rates.append(0.25), active.append(true),
        since.append(19782);
    codes.append(2), labels.append_null(), rates.append_null(), active.append(false), since.append_null();
    auto batch = arrow::make_record_batch(
        schema, {codes.finish(), *labels.finish(), rates.finish(), active.finish(), since.finish()});
    EXPECT_TRUE(batch);
    return *batch;
}

// Loads one batch per frame through the session call.
PluginResult<LoadedTable> load(PluginProcess& process, std::string name,
                               std::vector<arrow::RecordBatch> batches) {
    auto schema = batches.at(0).schema;
    return await_loaded_reply(process, std::move(name), schema, std::move(batches));
}

TEST(SqlitePlugin, LoadMakesATemporaryTableFromArrowFrames) {
    Fixture fixture(shop_sql);
    // Loading works on a read-only session too: the table is temporary.
    auto process = open_session(fixture.database, true);
    auto batch = lookup_batch();
    // The name is quoted, never spliced into SQL as it is.
    const std::string name = "rates\"; DROP TABLE items; --";
    auto loaded = load(process, name, {batch, batch});
    ASSERT_TRUE(loaded) << error_text(loaded.error());
    EXPECT_EQ(loaded->relation, "\"rates\"\"; DROP TABLE items; --\"");
    auto rows = run_sql(process, "SELECT code, label, rate, active, since FROM " + loaded->relation);
    EXPECT_EQ(rows_of(rows), json(R"([[1, "it's \"one\"", 0.25, 1, "2024-02-29"], [2, null, null, 0, null],
                                      [1, "it's \"one\"", 0.25, 1, "2024-02-29"], [2, null, null, 0, null]])"));
    EXPECT_EQ(rows_of(run_sql(process, "SELECT count(*) FROM items")), json("[[3]]"));

    // Loading the name again replaces the table; with no batch the schema alone makes an empty one.
    auto again = await_loaded_reply(process, name, batch.schema, {});
    ASSERT_TRUE(again) << error_text(again.error());
    EXPECT_EQ(rows_of(run_sql(process, "SELECT count(*) FROM " + again->relation)), json("[[0]]"));
}

TEST(SqlitePlugin, FailedLoadLeavesTheSessionAsItWas) {
    Fixture fixture(shop_sql);
    auto process = open_session(fixture.database, false);
    ASSERT_TRUE(load(process, "rates", {lookup_batch()}));

    auto wide = lookup_batch();
    auto narrow_schema = std::make_shared<arrow::Schema>();
    narrow_schema->fields = {wide.schema->fields[0]};
    auto narrow = arrow::make_record_batch(narrow_schema, {wide.columns[0]});
    ASSERT_TRUE(narrow);
    auto refused = load(process, "rates", {wide, *narrow});
    ASSERT_FALSE(refused);
    EXPECT_EQ(error_text(refused.error()), "a later part of the table has 1 columns instead of 5");
    EXPECT_EQ(refused.error().as<plugin_errors::Remote>()->code, "sqlite/load-failed");
    EXPECT_EQ(rows_of(run_sql(process, "SELECT count(*) FROM rates")), json("[[2]]"));

    auto unnamed = load(process, "", {wide});
    ASSERT_FALSE(unnamed);
    EXPECT_EQ(error_text(unnamed.error()), "a table to load needs a name without NUL characters");
    EXPECT_EQ(rows_of(run_sql(process, "SELECT 1")), json("[[1]]"));
}

}  // namespace
}  // namespace kiv
