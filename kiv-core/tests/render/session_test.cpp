/*
 * Checks the session that templates use for live queries, column probes and lookup loads, against
 * a scripted plugin. A test writes the plugin's answers as a JSON script, and `session()` builds a
 * connection pool around that plugin and returns the session under test. Calls on the session then
 * open the pooled connection when needed and send requests, which `requests()` reads back from the
 * plugin's transcript. Tests compare results, error texts, the SQL log and those requests, so they
 * also prove what was not sent.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <limits>

#include "kiv-core/src/binding/connection_pool.h"
#include "kiv-core/src/binding/pool_render_session.h"
#include "kiv-core/src/lookups/lookup_table.h"
#include "kiv-core/src/project/profiles.h"
#include "kiv-core/src/secrets/secret_store.h"
#include "kiv-protocol/src/host/handshake.h"
#include "kiv-protocol/src/host/plugin_calls.h"
#include "kiv-protocol/tests/host/host_fixture.h"
#include "lib/arrow/builder.h"
#include "lib/arrow/stream_writer.h"
#include "lib/jinja/arguments.h"

namespace kiv {
namespace {

using testing::ScriptedPlugin;

// Pads each byte to two digits, so a byte of 10 becomes `0a`. The cast is needed because fmt has
// no default formatting for `std::byte`.
std::string to_hex(std::span<const std::byte> bytes) {
    std::string text;
    for (auto byte : bytes) text += fmt::format("{:02x}", static_cast<unsigned>(byte));
    return text;
}

std::shared_ptr<const arrow::Schema> n_schema() {
    return std::make_shared<const arrow::Schema>(arrow::Schema{{arrow::field("n", arrow::int64())}, {}});
}

// An Arrow frame of one batch of `rows` rows 1, 2, ... in column `n`; none for the schema alone.
Json arrow_frame(std::optional<std::int64_t> rows) {
    // An empty list of batches still produces a stream that carries the schema. That differs from
    // `rows` being 0, which adds one batch with no rows.
    std::vector<arrow::RecordBatch> batches;
    if (rows) {
        arrow::Int64Builder n;
        for (std::int64_t i = 1; i <= *rows; ++i) n.append(i);
        batches.push_back(arrow::make_record_batch(n_schema(), {n.finish()}).value());
    }
    auto stream = arrow::write_stream(n_schema(), batches);
    EXPECT_TRUE(stream) << stream.error().message;
    return {{"send_arrow", to_hex(*stream)}};
}

Json send(Json reply) {
    // A script is written before any request exists, so replies carry the `$id` marker in place of
    // a real id.
    reply["id"] = "$id";
    return {{"send", std::move(reply)}};
}
Json on(const char* when, Json actions) { return Json{{"when", when}, {"do", std::move(actions)}}; }
// Wraps the frames between the `result` header and `result_end`. The end message says 0 rows
// whatever the frames hold, and queries still return their rows, so the rows come from the Arrow
// data and not from this count.
Json result(Json frames) {
    Json actions = Json::array({send({{"type", "result"}, {"columns", {"n"}}})});
    for (auto& frame : frames) actions.push_back(frame);
    actions.push_back(send({{"type", "result_end"}, {"rows", 0}}));
    return actions;
}

// One connection `main` on a scripted source plugin, and what the session reported to the SQL log.
class RenderSessionOps : public ::testing::Test {
  protected:
    // Has to run before a test starts a plugin, so that the host uses the short timings from the
    // start.
    void SetUp() override { set_host_timings(testing::fast_timings()); }

    // Each call replaces the plugin and the pool, so `main()` and `requests()` describe the latest
    // session, while `logged` and `stop` carry over. Passing no connection models a template that
    // isn't a query's SQL and so has no default.
    PoolRenderSession session(Json script, std::vector<std::string> capabilities = {}, bool read_only = false,
                              std::optional<std::string> connection = "main") {
        // The capabilities are announced in the plugin's `hello`, which is where the host learns
        // whether it may send `load` or ask for a read-only session.
        plugin = ScriptedPlugin::make(
            "kiv-source-x", {{"script", std::move(script)}, {"hello", {{"capabilities", capabilities}}}});
        profiles.file = "profiles.yml";
        profiles.connections["main"].targets["dev"] = ProfileTarget{"x", Json::object()};
        auto resolver = std::make_shared<ConnectionResolver>();
        resolver->profiles = &profiles;
        // Gives the scripted executable for whatever plugin id is asked, so the profile's type `x`
        // needs no installed plugin.
        resolver->find_plugin = [this](const PluginId& id) -> base::Result<PluginExecutable> {
            return PluginExecutable{plugin.executable, id};
        };
        // Returns the settings as they stand. They are an empty object here, which is why the
        // expected `open` requests contain `"connection":{}`.
        resolver->render_settings = [](const ConnectionEntry& entry) -> base::Result<Json> {
            return entry.settings;
        };
        pool = std::make_shared<ConnectionPool>();
        pool->project_folder = plugin.folder();
        pool->resolver = std::move(resolver);
        pool->read_only = read_only;
        // Log entries are kept as label, colon and SQL, and this is the form the tests compare.
        return PoolRenderSession(
            std::move(connection), pool,
            [this](const std::string& label, const std::string& sql) {
                logged.push_back(label + ": " + sql);
            },
            dates::Calendar{}, stop);
    }

    // The pooled connection `main`, as the session left it.
    PooledConnection& main() { return *pool->pooled.at("main"); }

    // The requests the plugin saw after its handshake, as JSON texts without their ids.
    std::vector<std::string> requests() const {
        std::vector<std::string> texts;
        for (const Json& frame : plugin.transcript()) {
            // Arrow frames are reduced to one word: their place in the order matters to the tests,
            // not their bytes.
            if (frame["frame"] == "A") {
                texts.push_back("arrow");
                continue;
            }
            Json body = frame["body"];
            // Leaving out the handshake makes index 0 the `open` request and index 1 the first
            // real one.
            if (body["type"] == "hello") continue;
            body.erase("id");
            texts.push_back(body.dump());
        }
        return texts;
    }

    // Writes the column names and then a bar before each row, so column `n` with rows 1 and 2
    // gives `n | 1 | 2`. With no rows, just the names remain.
    std::string rows_text(const SessionResult& result) const {
        std::string text = fmt::format("{}", fmt::join(result.columns, ","));
        for (const auto& row : result.rows) {
            text += " |";
            // A value that can't be turned into text shows as `?` instead of ending the test.
            for (const auto& value : row) text += " " + jinja::to_text(value).value_or("?");
        }
        return text;
    }

    ScriptedPlugin plugin;
    // The resolver keeps a plain pointer to this. Being declared before `pool`, it is destroyed
    // after it.
    Profiles profiles;
    std::shared_ptr<ConnectionPool> pool;
    // Grows across all the sessions of one test, so a test with several sessions sees their
    // entries together.
    std::vector<std::string> logged;
    StopToken stop;  // the run's
};

TEST_F(RenderSessionOps, RunQueryRowsAndTheCap) {
    const std::string over =
        "run_query() returned more than 2 rows; it's meant for small lookups — raise the cap with "
        "`run_query(sql, max_rows=N)` or `run_query_max_rows` in kiv_project.yml";
    struct Case {
        Json frames;
        std::uint64_t max_rows;
        std::string expected;
    };
    // The cap counts rows over all the frames: 2 and 1 make 3, which passes a cap of 3 and fails a
    // cap of 2. A schema with no rows is a valid empty result, but a result with no Arrow frame at
    // all is an error because its columns can't be known.
    const Case cases[] = {
        {Json::array({arrow_frame(2), arrow_frame(1)}), 3, "n | 1 | 2 | 1"},
        {Json::array({arrow_frame(2), arrow_frame(1)}), 2, "error: " + over},
        {Json::array({arrow_frame(3)}), 2, "error: " + over},
        {Json::array({arrow_frame(std::nullopt)}), 2, "n"},
        {Json::array(), 2,
         "error: run_query() failed: plugin `kiv-source-x` broke the protocol: a result ended without any "
         "Arrow frame carrying its schema"},
    };
    for (const Case& c : cases) {
        auto s = session({on("execute", result(c.frames))});
        auto got = s.run_query("select n from t", c.max_rows, std::nullopt);
        EXPECT_EQ(got ? rows_text(*got) : "error: " + got.error().message, c.expected);
        // The plugin is asked for one row more than the cap, 3 for a cap of 2. That extra row is
        // what tells a result that is too long from one that just fits.
        EXPECT_EQ(
            requests().at(1),
            fmt::format(R"({{"type":"execute","sql":"select n from t","row_limit":{}}})", c.max_rows + 1));
    }
    EXPECT_EQ(logged.front(), "run_query(): select n from t");
}

TEST_F(RenderSessionOps, RowLimitSaturates) {
    EXPECT_EQ(row_limit_for(3), 4u);
    // Adding one to the largest value would wrap round to 0, so the limit stays at the maximum.
    EXPECT_EQ(row_limit_for(std::numeric_limits<std::uint64_t>::max()),
              std::numeric_limits<std::uint64_t>::max());
}

// A statement that returns no result set is a success with no columns and no rows. Contrast
// `columns()`, which treats the same answer as an error.
TEST_F(RenderSessionOps, RunQueryWithoutAResultSet) {
    auto s = session(Json::array());
    auto got = s.run_query("update t set n = 1", 5, "main");
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_TRUE(got->columns.empty());
    EXPECT_TRUE(got->rows.empty());
}

// With a read-only pool, the session looks at every statement in the text, not just the first, and
// refuses the call before starting the plugin. The error quotes the offending statement alone,
// with its whitespace collapsed to single spaces, or just `*****` if it holds a masked secret.
TEST_F(RenderSessionOps, UnmanagedReportsOnlyRead) {
    secret_store().register_literal_values({"s3cr3t-live"});
    set_mask_secrets(true);
    struct Case {
        const char* sql;
        std::string refused;  // empty: it runs
    };
    const Case cases[] = {
        {"select 1; with x as (select 2) select * from x", ""},
        {"select 1; create temp table t as select 1", "create temp table t as select 1"},
        {"select 1;\n delete   from t\n where a = 1", "delete from t where a = 1"},
        {"delete from t where pw = 's3cr3t-live'", "*****"},
    };
    for (const Case& c : cases) {
        auto s = session(Json::array(), {"read_only"}, true);
        auto got = s.run_query(c.sql, 5, std::nullopt);
        if (c.refused.empty()) {
            EXPECT_TRUE(got) << c.sql;
            // The plugin announced `read_only`, so a permitted query also opens its connection in
            // that mode.
            EXPECT_EQ(requests().at(0), R"({"type":"open","connection":{},"read_only":true})");
            continue;
        }
        ASSERT_FALSE(got) << c.sql;
        EXPECT_EQ(got.error().message,
                  fmt::format("run_query() in an unmanaged report may only read, but got `{}`; "
                              "give the report a YAML to declare it",
                              c.refused));
        // The pool may have no entry or an entry without a session. Emptiness is tested first
        // because `main()` uses `at()`, which throws when the entry is absent.
        EXPECT_TRUE(pool->pooled.empty() || !main().session) << "nothing was started for " << c.sql;
    }
}

TEST_F(RenderSessionOps, SecretsStayOutOfLogsAndErrors) {
    secret_store().register_literal_values({"s3cr3t-live"});
    set_mask_secrets(true);
    // The plugin's error repeats the secret, as a real source may do when it quotes the failing
    // SQL.
    auto s = session({on("execute", {send({{"type", "error"}, {"message", "bad token s3cr3t-live"}})})});
    auto got = s.run_query("select * from t where token = 's3cr3t-live'", 5, std::nullopt);
    ASSERT_FALSE(got);
    // The plugin's whole message is dropped, not just the secret within it, because the request
    // itself contained one.
    EXPECT_EQ(
        got.error().message,
        "run_query() failed: source error details omitted because the request contains a masked secret");
    EXPECT_EQ(logged, std::vector<std::string>{"run_query(): *****"});
    // The mark is down again after the call, so a later request on this pooled connection isn't
    // treated as holding a secret.
    EXPECT_FALSE(main().secret_in_request->load());
}

// With no secret in the request, the plugin's own message is kept and `run_query() failed:` is put
// before it.
TEST_F(RenderSessionOps, PluginErrorText) {
    auto s = session({on("execute", {send({{"type", "error"}, {"message", "no such table: t"}})})});
    auto got = s.run_query("select * from t", 5, std::nullopt);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message, "run_query() failed: no such table: t");
}

TEST_F(RenderSessionOps, Connections) {
    const std::string none =
        "no connection here: pass `profile=`, or give the report a `profile:` (this isn't a query's SQL)";
    // With no default connection, all three operations give the same advice, and a call that names
    // a configured connection still works.
    auto s = session(Json::array(), {}, false, std::nullopt);
    EXPECT_EQ(s.run_query("select 1", 1, std::nullopt).error().message, none);
    EXPECT_EQ(s.columns("select 1", std::nullopt).error().message, none);
    EXPECT_EQ(s.load_lookup("x", LookupTable{}).error().message, none);
    EXPECT_EQ(s.run_query("select 1", 1, "other").error().message,
              "connection `other` isn't under `connections:` in profiles.yml");
    EXPECT_TRUE(s.run_query("select 1", 1, "main"));
}

// A failure to open gets no prefix naming the operation, since the connection is at fault and not
// the query.
TEST_F(RenderSessionOps, OpenFailureIsReportedUnchanged) {
    auto s = session({on("open", {send({{"type", "error"}, {"message", "no such file"}})})});
    EXPECT_EQ(s.columns("select 1", std::nullopt).error().message,
              "can't open the source connection: no such file");
}

TEST_F(RenderSessionOps, ColumnsOfAProbe) {
    // The plugin sends a row although the probe's SQL selects none; the answer is still just names
    // and types, taken from the schema.
    auto s = session({on("execute", result(Json::array({arrow_frame(1)})))});
    auto got = s.columns("select * from t as _kiv_cols where 1=0", std::nullopt);
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(*got, (ColumnTypes{{"n", "Int64"}}));
    EXPECT_EQ(requests().at(1),
              R"({"type":"execute","sql":"select * from t as _kiv_cols where 1=0","row_limit":1})");
    EXPECT_EQ(logged, std::vector<std::string>{"columns(): select * from t as _kiv_cols where 1=0"});

    // Without a result set there are no columns to report, so the probe fails instead of returning
    // an empty list.
    auto empty = session(Json::array());
    EXPECT_EQ(empty.columns("select 1", std::nullopt).error().message, "the query returned no result set");
}

// The first row is `DE` and any further one is `FR`; with 0 rows the table keeps its one column,
// which the empty-lookup case needs.
LookupTable countries(std::size_t rows) {
    LookupTable table{{"code"}, {LookupColumnType::string}, {}};
    for (std::size_t i = 0; i < rows; ++i) table.rows.push_back({std::string(i == 0 ? "DE" : "FR")});
    return table;
}

// A load is a `load` request, then Arrow frames, then `result_set_end`, and the plugin stays
// silent until that last step. The reply given there decides whether the load succeeded.
Json loading_script(Json reply) {
    return {on("load", Json::array()),
            {{"when", "arrow"}, {"do", Json::array()}, {"repeat", true}},
            on("result_set_end", {send(std::move(reply))})};
}

TEST_F(RenderSessionOps, LoadLookup) {
    // Without the `load` capability the call succeeds with an empty optional. The connection is
    // still opened, because the capabilities come from the plugin, but nothing more is sent.
    auto cannot = session(Json::array());
    auto none = cannot.load_lookup("countries", countries(2));
    ASSERT_TRUE(none) << none.error().message;
    EXPECT_FALSE(*none);
    EXPECT_EQ(requests(), std::vector<std::string>{R"({"type":"open","connection":{},"read_only":false})"});

    auto can = session(
        loading_script({{"type", "loaded"}, {"relation", "\"countries\""}, {"rows", 0}, {"warning", "slow"}}),
        {"load"});
    auto loaded = can.load_lookup("countries", countries(0));
    ASSERT_TRUE(loaded) << loaded.error().message;
    ASSERT_TRUE(*loaded);
    EXPECT_EQ((*loaded)->relation, "\"countries\"");
    EXPECT_EQ((*loaded)->warning, "slow");
    // Set after a successful load; the failed load further down leaves it unset.
    EXPECT_TRUE(main().lookup_loaded);
    // An empty lookup still sends its schema, as one empty batch.
    EXPECT_EQ(requests(), (std::vector<std::string>{R"({"type":"open","connection":{},"read_only":false})",
                                                    R"({"type":"load","name":"countries"})", "arrow",
                                                    R"({"type":"result_set_end"})"}));
    // One entry in total, so the earlier session that couldn't load logged nothing.
    EXPECT_EQ(logged, std::vector<std::string>{
                          "lookup `countries`: -- 0 rows loaded through the plugin's `load` request"});

    // The plugin's text is returned without a prefix here, unlike the errors of `run_query()`.
    auto failing = session(loading_script({{"type", "error"}, {"message", "disk full"}}), {"load"});
    EXPECT_EQ(failing.load_lookup("countries", countries(1)).error().message, "disk full");
    EXPECT_FALSE(main().lookup_loaded);
}

// Once the run is stopped, neither a live query nor a probe nor a lookup load is sent: a template
// with many of them ends at the next one instead of holding up the stop.
TEST_F(RenderSessionOps, NothingIsSentOnceTheRunIsStopped) {
    const Json answers = {on("execute", result(Json::array({arrow_frame(1)})))};
    // Announcing `load` matters: without it, the later `load_lookup` might send nothing merely
    // because the plugin can't load.
    auto s = session(answers, {"load"});
    // Opens the connection before the stop, so the checks that follow cover a session already in
    // use.
    ASSERT_TRUE(s.run_query("select 1", 5, std::nullopt));
    stop.stop(StopReason::interrupted);
    EXPECT_EQ(s.run_query("select 2", 5, std::nullopt).error().message, "the run was cancelled");
    EXPECT_EQ(s.columns("select 3", std::nullopt).error().message, "the run was cancelled");
    EXPECT_EQ(s.load_lookup("countries", countries(1)).error().message, "the run was cancelled");
    EXPECT_EQ(requests(), (std::vector<std::string>{R"({"type":"open","connection":{},"read_only":false})",
                                                    R"({"type":"execute","sql":"select 1","row_limit":6})"}));

    // A fresh token is needed because the old one is already stopped as interrupted; the reason
    // given to the token selects the error text.
    stop = StopToken();
    stop.stop(StopReason::timed_out);
    auto timed_out = session(answers);
    EXPECT_EQ(timed_out.run_query("select 1", 5, std::nullopt).error().message, "the run timed out");
}

// A lookup goes into the read-only session itself: the session is never reopened writable, so an
// unmanaged report's queries still run where the plugin refuses writes.
TEST_F(RenderSessionOps, LoadingKeepsAReadOnlySessionReadOnly) {
    auto s = session(loading_script({{"type", "loaded"}, {"relation", "\"countries\""}, {"rows", 2}}),
                     {"load", "read_only"}, true);
    ASSERT_TRUE(s.run_query("select 1", 5, std::nullopt));
    ASSERT_TRUE(s.load_lookup("countries", countries(2)));
    ASSERT_TRUE(s.run_query("select * from \"countries\"", 5, std::nullopt));
    // Refused by the session's own check, so the `delete` doesn't appear among the requests below.
    EXPECT_FALSE(s.run_query("delete from t", 5, std::nullopt));
    // The single `open` shows that the load and the query after it used the same read-only
    // session.
    EXPECT_EQ(requests(),
              (std::vector<std::string>{
                  R"({"type":"open","connection":{},"read_only":true})",
                  R"({"type":"execute","sql":"select 1","row_limit":6})",
                  R"({"type":"load","name":"countries"})", "arrow", R"({"type":"result_set_end"})",
                  R"({"type":"execute","sql":"select * from \"countries\"","row_limit":6})"}));
}

}  // namespace
}  // namespace kiv
