#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "kiv-protocol/src/handshake.h"
#include "kiv-protocol/src/plugin_calls.h"
#include "kiv-protocol/src/reply_pump.h"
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

PluginLogSink quiet_sink() {
    return std::make_shared<const std::function<void(std::string_view, std::string_view)>>(
        [](std::string_view, std::string_view) {});
}

PluginProcess start_plugin() {
    auto process = plugin_handshake(SQLITE_PLUGIN_EXECUTABLE, std::nullopt, quiet_sink(), std::nullopt);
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

// What one execute brought back: the replies in order, and the Arrow streams decoded.
struct Executed {
    std::vector<std::string> replies;
    std::vector<arrow::Stream> streams;
    std::optional<reply::Error> error;
    std::optional<reply::NoResult> no_result;
};

Executed run_sql(PluginProcess& process, std::string sql, std::optional<std::uint64_t> row_limit = std::nullopt) {
    Executed executed;
    auto sent = send_request(process, request::Execute{std::move(sql), row_limit});
    EXPECT_TRUE(sent);
    for (;;) {
        auto reply = reply_pump(process, std::nullopt, "an execute reply");
        if (!reply) {
            ADD_FAILURE() << error_text(reply.error());
            return executed;
        }
        if (auto* arrow = std::get_if<ArrowBytes>(&*reply)) {
            auto stream = arrow::read_stream(std::span(arrow->bytes));
            EXPECT_TRUE(stream) << (stream ? "" : stream.error().message);
            if (stream) executed.streams.push_back(std::move(*stream));
            executed.replies.push_back("A");
            continue;
        }
        auto& response = std::get<Response>(*reply);
        executed.replies.emplace_back(response_variant_name(response));
        if (auto* error = std::get_if<reply::Error>(&response)) executed.error = *error;
        if (auto* none = std::get_if<reply::NoResult>(&response)) executed.no_result = *none;
        if (!std::holds_alternative<reply::Result>(response)) return executed;
    }
}

// Every cell of the result as display text ("null" for nulls), row by row.
std::vector<std::vector<std::string>> cells(const Executed& executed) {
    std::vector<std::vector<std::string>> rows;
    for (const auto& stream : executed.streams) {
        for (const auto& batch : stream.batches) {
            for (std::int64_t r = 0; r < batch.num_rows; ++r) {
                std::vector<std::string> row;
                for (std::size_t c = 0; c < batch.columns.size(); ++c)
                    row.push_back(arrow::display_value(batch.schema->fields[c].type, batch.columns[c], r).value_or("null"));
                rows.push_back(std::move(row));
            }
        }
    }
    return rows;
}

std::vector<std::string> column_types(const Executed& executed) {
    std::vector<std::string> types;
    for (const auto& field : executed.streams.at(0).schema->fields) types.push_back(arrow::arrow_type_text(field.type));
    return types;
}

TEST(SqlitePlugin, HandshakeDescribeAndClose) {
    auto process = start_plugin();
    const auto& hello = hello_info(process);
    EXPECT_EQ(hello.name, "sqlite");
    EXPECT_EQ(hello.provides, (std::vector<PluginId>{{PluginKind::source, "sqlite"}}));
    for (const char* capability : {"check", "read_only", "load"}) EXPECT_TRUE(has_capability(process, capability));

    auto described = describe_plugin(process);
    ASSERT_TRUE(described) << error_text(described.error());
    ASSERT_EQ(described->connection_fields.size(), 1u);
    EXPECT_EQ(described->connection_fields[0].name, "path");
    EXPECT_TRUE(described->connection_fields[0].required);
    EXPECT_EQ(described->connection_fields[0].kind, ConnectionFieldKind::path);
    EXPECT_EQ(described->identifier_quote, "\"");

    auto checked = validate_connection(process, Json{{"path", 3}, {"host", "x"}}, {});
    ASSERT_TRUE(checked);
    EXPECT_EQ(checked->errors, std::vector<std::string>{"the `path` setting must be a file path"});
    EXPECT_EQ(checked->warnings, std::vector<std::string>{"unknown setting `host`"});
    auto unresolved = validate_connection(process, Json{{"path", "{{ x }}"}}, {"path"});
    ASSERT_TRUE(unresolved);
    EXPECT_TRUE(unresolved->errors.empty());

    auto id = process.registry_id;
    close_plugin(std::move(process));
    for (const auto& running : running_plugins()) EXPECT_NE(running.registry_id, id);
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
        {Json{{"path", missing.string()}}, true,
         "can't open the SQLite database `" + missing.string() + "`: unable to open database file"},
        {Json{{"path", not_a_database.string()}}, true,
         "can't open the SQLite database `" + not_a_database.string() + "`: file is not a database"},
        // A URI would carry its own open mode; it is taken as a plain file name.
        {Json{{"path", "file:" + missing.string() + "?mode=rwc"}}, true,
         "can't open the SQLite database `file:" + missing.string() + "?mode=rwc`: unable to open database file"},
    };
    auto process = start_plugin();
    for (const auto& c : cases) {
        auto opened = open_connection(process, c.connection, c.read_only);
        ASSERT_FALSE(opened) << c.connection.dump();
        EXPECT_EQ(error_text(opened.error()), c.error);
        const auto& remote = *opened.error().as<plugin_errors::Remote>();
        EXPECT_EQ(remote.code, c.connection.contains("path") && c.connection["path"] != "" ? "sqlite/open-failed"
                                                                                           : "sqlite/bad-setting");
    }
    // A read-only open never creates the file; a read-write one does.
    EXPECT_FALSE(fs::exists(missing));
    ASSERT_TRUE(open_connection(process, Json{{"path", missing.string()}}, false));
    EXPECT_TRUE(fs::exists(missing));

    auto before_open = start_plugin();
    auto refused = check_sql(before_open, "SELECT 1");
    ASSERT_FALSE(refused);
    EXPECT_EQ(error_text(refused.error()), "no database is open; send `open` first");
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
    auto rows = run_sql(process, "SELECT count(*) FROM items");
    EXPECT_EQ(cells(rows), (std::vector<std::vector<std::string>>{{"3"}}));
}

TEST(SqlitePlugin, ExecuteMapsStorageClassesToArrowTypes) {
    Fixture fixture(shop_sql);
    auto process = open_session(fixture.database, true);
    auto rows = run_sql(process, "SELECT id, name, price, photo, note, NULL AS unknown FROM items ORDER BY id");
    ASSERT_EQ(rows.replies, (std::vector<std::string>{"Result", "A", "ResultEnd"})) << rows.error->message;
    // `price` mixes a real with a whole number; `note` mixes all three storage classes but blobs.
    EXPECT_EQ(column_types(rows), (std::vector<std::string>{"Int64", "Utf8", "Float64", "Binary", "Utf8", "Utf8"}));
}

TEST(SqlitePlugin, ExecuteValuesLimitsAndStatementsWithoutRows) {
    Fixture fixture(shop_sql);
    auto process = open_session(fixture.database, false);
    auto rows = run_sql(process, "SELECT id, name, price, photo, note FROM items ORDER BY id");
    EXPECT_EQ(cells(rows), (std::vector<std::vector<std::string>>{{"1", "pen", "1.5", "00ff", "7"},
                                                                   {"2", "ink", "null", "null", "blue"},
                                                                   {"3", "null", "2", "", "2.5"}}));

    auto limited = run_sql(process, "SELECT id FROM items ORDER BY id", 2);
    EXPECT_EQ(cells(limited), (std::vector<std::vector<std::string>>{{"1"}, {"2"}}));

    // No rows: one frame with the schema alone, typed by the declared columns.
    auto empty = run_sql(process, "SELECT id, name, price, photo, note FROM items WHERE id > 10");
    EXPECT_EQ(empty.replies, (std::vector<std::string>{"Result", "A", "ResultEnd"}));
    EXPECT_TRUE(empty.streams.at(0).batches.empty());
    EXPECT_EQ(column_types(empty), (std::vector<std::string>{"Int64", "Utf8", "Float64", "Binary", "Utf8"}));

    auto created = run_sql(process, "CREATE TABLE log (line TEXT)");
    ASSERT_TRUE(created.no_result);
    EXPECT_EQ(created.no_result->rows_affected, 0u);
    auto inserted = run_sql(process, "INSERT INTO log SELECT name FROM items");
    ASSERT_TRUE(inserted.no_result);
    EXPECT_EQ(inserted.no_result->rows_affected, 3u);

    auto failed = run_sql(process, "SELECT * FROM nowhere");
    ASSERT_TRUE(failed.error);
    EXPECT_EQ(failed.error->message, "no such table: nowhere");
    EXPECT_EQ(failed.error->code, "sqlite/query-failed");
    EXPECT_EQ(failed.error->kind, "query");
}

TEST(SqlitePlugin, ReadOnlySessionRefusesWrites) {
    Fixture fixture(shop_sql);
    auto process = open_session(fixture.database, true);
    auto refused = run_sql(process, "DELETE FROM items");
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->message, "attempt to write a readonly database");
    EXPECT_EQ(cells(run_sql(process, "SELECT count(*) FROM items")), (std::vector<std::vector<std::string>>{{"3"}}));
}

TEST(SqlitePlugin, LargeResultsComeInBoundedBatches) {
    Fixture fixture;
    auto process = open_session(fixture.database, false);
    auto rows = run_sql(process, "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c LIMIT 150000) "
                                 "SELECT x, 'row ' || x FROM c");
    ASSERT_FALSE(rows.error);
    std::vector<std::int64_t> sizes;
    for (const auto& stream : rows.streams)
        for (const auto& batch : stream.batches) sizes.push_back(batch.num_rows);
    EXPECT_EQ(sizes, (std::vector<std::int64_t>{65536, 65536, 18928}));

    // A value that doesn't fit the type the first batch chose stops the result, naming the column.
    auto mixed = run_sql(process, "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c LIMIT 65537) "
                                  "SELECT CASE WHEN x <= 65536 THEN x ELSE 'late text' END AS v FROM c");
    ASSERT_TRUE(mixed.error);
    EXPECT_EQ(mixed.error->message, "column `v` holds a TEXT value in row 65537 that doesn't fit the type int64 its "
                                    "first rows gave it; convert the column in the query, for example with CAST(v AS TEXT)");
    EXPECT_EQ(mixed.error->code, "sqlite/mixed-column");
}

TEST(SqlitePlugin, CancelInterruptsTheRunningStatement) {
    Fixture fixture;
    auto process = open_session(fixture.database, false);
    ASSERT_TRUE(send_request(process, request::Execute{"WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) "
                                                       "SELECT count(*) FROM c",
                                                       std::nullopt}));
    auto first = reply_pump(process, std::nullopt, "an execute reply");
    ASSERT_TRUE(first);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (const auto& running : running_plugins()) {
        if (running.registry_id == process.registry_id) {
            EXPECT_TRUE(send_cancel(running));
        }
    }
    auto cancelled = await_reply(process, "result data");
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(error_text(cancelled.error()), "the statement was cancelled");
    EXPECT_EQ(cancelled.error().as<plugin_errors::Remote>()->kind, "cancelled");
    // The session goes on.
    EXPECT_EQ(cells(run_sql(process, "SELECT 1")), (std::vector<std::vector<std::string>>{{"1"}}));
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
    codes.append(1), labels.append("it's \"one\""), rates.append(0.25), active.append(true), since.append(19782);
    codes.append(2), labels.append_null(), rates.append_null(), active.append(false), since.append_null();
    auto batch = arrow::make_record_batch(
        schema, {codes.finish(), *labels.finish(), rates.finish(), active.finish(), since.finish()});
    EXPECT_TRUE(batch);
    return *batch;
}

PluginResult<reply::Loaded> load(PluginProcess& process, std::string name, std::vector<std::vector<std::byte>> frames) {
    if (auto sent = send_request(process, request::Load{std::move(name)}); !sent) return std::unexpected(sent.error());
    for (const auto& frame : frames) {
        if (auto sent = send_arrow_stream(process, frame); !sent) return std::unexpected(sent.error());
    }
    if (auto sent = send_request(process, request::ResultSetEnd{}); !sent) return std::unexpected(sent.error());
    auto reply = await_reply(process, "a loaded reply");
    if (!reply) return std::unexpected(reply.error());
    return std::get<reply::Loaded>(*reply);
}

TEST(SqlitePlugin, LoadMakesATemporaryTableFromArrowFrames) {
    Fixture fixture(shop_sql);
    // Loading works on a read-only session too: the table is temporary.
    auto process = open_session(fixture.database, true);
    auto batch = lookup_batch();
    auto stream = arrow::write_stream(batch.schema, std::span(&batch, 1));
    ASSERT_TRUE(stream);
    // The name is quoted, never spliced into SQL as it is.
    auto loaded = load(process, "rates\"; DROP TABLE items; --", {*stream, *stream});
    ASSERT_TRUE(loaded) << error_text(loaded.error());
    EXPECT_EQ(loaded->relation, "\"rates\"\"; DROP TABLE items; --\"");
    EXPECT_EQ(loaded->rows, 4u);
    auto rows = run_sql(process, "SELECT code, label, rate, active, since FROM " + loaded->relation + " LIMIT 2");
    EXPECT_EQ(cells(rows), (std::vector<std::vector<std::string>>{{"1", "it's \"one\"", "0.25", "1", "2024-02-29"},
                                                                   {"2", "null", "null", "0", "null"}}));
    EXPECT_EQ(cells(run_sql(process, "SELECT count(*) FROM items")), (std::vector<std::vector<std::string>>{{"3"}}));

    // Loading the name again replaces the table; a failed load leaves the session as it was.
    auto again = load(process, "rates\"; DROP TABLE items; --", {*stream});
    ASSERT_TRUE(again);
    EXPECT_EQ(again->rows, 2u);
    std::vector<std::byte> garbage(16, std::byte{7});
    auto broken = load(process, "rates\"; DROP TABLE items; --", {garbage});
    ASSERT_FALSE(broken);
    EXPECT_TRUE(error_text(broken.error()).starts_with("the table's Arrow data is invalid: ")) << error_text(broken.error());
    EXPECT_EQ(cells(run_sql(process, "SELECT count(*) FROM " + loaded->relation)),
              (std::vector<std::vector<std::string>>{{"2"}}));
}

}  // namespace
}  // namespace kiv
