/*
 * Runs the host's execute and load exchanges against a scripted plugin in a process of its own.
 * Small builders turn Arrow batches and JSON replies into script actions, the fixture starts a
 * plugin with that script, and a test then makes one host call and compares the outcome, the
 * batches that reached its sink and the requests the plugin recorded. The handshake comes first,
 * so recorded request 0 is the hello and the exchange under test starts at 1, unless a test sends
 * something before it.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "kiv-protocol/src/host/handshake.h"
#include "kiv-protocol/src/host/reply_pump.h"
#include "kiv-protocol/src/host/source_session.h"
#include "kiv-protocol/tests/host/host_fixture.h"
#include "lib/arrow/builder.h"
#include "lib/arrow/stream_reader.h"
#include "lib/arrow/stream_writer.h"

namespace kiv {
namespace {

using testing::CollectingSink;
using testing::columns_of;
using testing::json;
using testing::KeptBatches;
using testing::on;
using testing::ScriptedPlugin;

// Leaves the second member of the schema empty, so two schemas made from equal fields compare
// equal.
std::shared_ptr<const arrow::Schema> schema_of(std::vector<arrow::Field> fields) {
    return std::make_shared<const arrow::Schema>(arrow::Schema{std::move(fields), {}});
}

// `first`, `first + 1`, ... in one Int64 column named `id`.
arrow::RecordBatch id_batch(std::int64_t first, std::int64_t rows, const char* name = "id") {
    // For example, id_batch(4, 4) holds 4, 5, 6 and 7. Another `name` gives the same kind of
    // column under a schema that no longer equals the usual one.
    arrow::Int64Builder ids;
    for (std::int64_t i = 0; i < rows; ++i) ids.append(first + i);
    return arrow::make_record_batch(schema_of({arrow::field(name, arrow::int64())}), {ids.finish()}).value();
}

// Two digits for each byte, with a leading zero where needed: 0x0a becomes `0a`. Without the
// padding, from_hex would pair the digits wrongly from that byte on.
std::string to_hex(std::span<const std::byte> bytes) {
    std::string text;
    for (auto byte : bytes) text += fmt::format("{:02x}", static_cast<unsigned>(byte));
    return text;
}

// The reverse of to_hex: `01ff` gives the bytes 0x01 and 0xff. An empty text gives no bytes, and a
// single digit left at the end is ignored.
std::vector<std::byte> from_hex(const std::string& text) {
    std::vector<std::byte> bytes;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        bytes.push_back(static_cast<std::byte>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return bytes;
}

// The scenario action that sends these batches as one Arrow frame.
Json arrow_frame(const std::shared_ptr<const arrow::Schema>& schema,
                 std::vector<arrow::RecordBatch> batches) {
    // With no batches this still writes a stream that carries the schema, which is how a test
    // sends a frame without rows.
    auto stream = arrow::write_stream(schema, batches);
    EXPECT_TRUE(stream) << stream.error().message;
    return {{"send_arrow", to_hex(*stream)}};
}
Json arrow_frame(arrow::RecordBatch batch) {
    // The schema pointer is copied before the batch is moved, as the order in which call arguments
    // are evaluated is not fixed.
    auto schema = batch.schema;
    return arrow_frame(schema, {std::move(batch)});
}

// Marks a reply as the answer to the current request through `$id`. Stray replies are written out
// by hand in the tests and carry no id.
Json send(Json reply) {
    reply["id"] = "$id";
    return {{"send", std::move(reply)}};
}

// A loading plugin: silent on `load` and on the batches, `reply` at the end of the result set.
Json loading_script(Json reply) {
    // `repeat` lets the one Arrow step serve any number of batches. The reply hangs on
    // `result_set_end`, so the host has to finish sending before it gets an answer.
    return {on("load", Json::array()),
            {{"when", "arrow"}, {"do", Json::array()}, {"repeat", true}},
            on("result_set_end", {send(std::move(reply))})};
}

class SourceSession : public ::testing::Test {
  protected:
    // Must run before a plugin is started, so that tests which wait for an exit or a close do not
    // take the real times.
    void SetUp() override { set_host_timings(testing::fast_timings()); }

    // A source plugin that follows the script.
    PluginProcess start(Json script) {
        // Kept in the fixture so that its transcript can be read after this returns. A second
        // start in the same test replaces it, and the recorded requests are then those of the
        // newer plugin.
        plugin = ScriptedPlugin::make("kiv-source-x", {{"script", std::move(script)}});
        auto process = plugin_handshake(plugin.executable, std::nullopt, sink.sink(), std::nullopt);
        EXPECT_TRUE(process) << (process ? "" : fmt_plugin_error(process.error()));
        return std::move(*process);
    }

    // Scripts a single step, the answer to the first `execute`.
    PluginProcess start_execute(Json actions) { return start({on("execute", std::move(actions))}); }

    ScriptedPlugin plugin;
    CollectingSink sink;
};

TEST_F(SourceSession, EveryBatchReachesTheSinkAndIsCounted) {
    auto process =
        start_execute({send({{"type", "result"}, {"columns", {"id"}}}), arrow_frame(id_batch(1, 3)),
                       send({{"type", "log"}, {"level", "info"}, {"message", "halfway"}}),
                       send({{"type", "progress"}, {"done", 3}}), arrow_frame(id_batch(4, 4)),
                       send({{"type", "result_end"}, {"rows", 99}})});
    KeptBatches kept;
    auto outcome = await_execute_reply(process, "select id from t", 6, kept.sink());
    ASSERT_TRUE(outcome) << fmt_plugin_error(outcome.error());
    auto* rows = outcome->as<ExecuteOutcome::Rows>();
    ASSERT_TRUE(rows);
    // 3 + 4 rows, counted from the batches themselves. Neither the 99 stated by `result_end` nor
    // the row limit of 6 changes it: the limit is passed to the plugin, and the host does not cut
    // off what comes back.
    EXPECT_EQ(rows->row_count, 7u);
    ASSERT_TRUE(rows->schema);
    EXPECT_EQ(rows->schema->fields.at(0).name, "id");
    ASSERT_EQ(kept.batches.size(), 2u);
    EXPECT_EQ(*kept.batches[1].schema, *rows->schema);
    EXPECT_EQ(kept.rows().dump(), "[[1],[2],[3],[4],[5],[6],[7]]");
    // Log and progress replies between the frames go to the log sink and do not interrupt the
    // result; a progress with only `done` shows as the bare number.
    EXPECT_EQ(sink.taken(), (std::vector<std::string>{"info: halfway", "info: 3"}));
    // Compares the text of the request, so the order of its keys counts as well.
    EXPECT_EQ(plugin.received_requests().at(1).dump(),
              R"({"id":1,"type":"execute","sql":"select id from t","row_limit":6})");
}

TEST_F(SourceSession, SchemaOnlyFrameGivesNoRowsAndLeavesColumnsEmpty) {
    auto schema = schema_of({arrow::field("a", arrow::utf8()), arrow::field("b", arrow::float64())});
    // The `result` names no columns while the frame has two, so the schema checked below can only
    // come from the frame.
    auto process = start_execute({send({{"type", "result"}, {"columns", Json::array()}}),
                                  arrow_frame(schema, {}), send({{"type", "result_end"}, {"rows", 0}})});
    KeptBatches kept;
    auto outcome = await_execute_reply(process, "select", std::nullopt, kept.sink());
    ASSERT_TRUE(outcome) << fmt_plugin_error(outcome.error());
    auto* rows = outcome->as<ExecuteOutcome::Rows>();
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->row_count, 0u);
    EXPECT_EQ(*rows->schema, *schema);
    // A frame with a schema and no batch does not call for an empty batch at the sink.
    EXPECT_TRUE(kept.batches.empty());
    EXPECT_EQ(columns_of(*rows->schema).dump(),
              R"([{"name":"a","type":"Utf8"},{"name":"b","type":"Float64"}])");
    // Without a limit the key is left out altogether, not sent as null or 0.
    EXPECT_FALSE(plugin.received_requests().at(1).contains("row_limit"));
}

TEST_F(SourceSession, NoResultEndsTheExchangeAtOnce) {
    // The stray reply after `no_result` is left for the next wait.
    auto process =
        start_execute({send({{"type", "no_result"}, {"rows_affected", 4}}), {{"send", {{"type", "ok"}}}}});
    KeptBatches kept;
    auto outcome = await_execute_reply(process, "delete from t", std::nullopt, kept.sink());
    ASSERT_TRUE(outcome) << fmt_plugin_error(outcome.error());
    auto* none = outcome->as<ExecuteOutcome::NoResult>();
    ASSERT_TRUE(none);
    EXPECT_EQ(none->rows_affected, 4u);
    // The execute stopped reading at `no_result`, so the `ok` sent right behind it is still queued
    // and answers this wait.
    auto next = await_reply(process, "anything");
    ASSERT_TRUE(next);
    EXPECT_TRUE(std::holds_alternative<reply::Ok>(*next));
}

TEST_F(SourceSession, ExecuteFailures) {
    auto zero_columns = std::make_shared<const arrow::Schema>();
    // Without columns there are no buffers whose size could contradict the row count, so a tiny
    // frame can claim 2^62 rows. The host refuses it by the limit of 2^31 - 1.
    arrow::RecordBatch huge{zero_columns, std::int64_t{1} << 62, {}};
    struct Case {
        const char* name;
        Json actions;
        // The whole expected text, or only its beginning when it ends in a colon and a space, as
        // for the Arrow reader's own wording.
        std::string error;
        // The rows of the batches handed over before the failure, which stay with the caller.
        const char* kept = "[]";
    };
    Case cases[] = {
        {"end before any Arrow frame",
         {send({{"type", "result"}, {"columns", Json::array()}}),
          send({{"type", "result_end"}, {"rows", 0}})},
         "plugin `kiv-source-x` broke the protocol: a result ended without any Arrow frame carrying its "
         "schema"},
        {"Arrow data before the result",
         {arrow_frame(id_batch(1, 1))},
         "plugin `kiv-source-x` sent `Arrow data` where an execute reply was expected"},
        {"a reply other than result",
         {send({{"type", "ok"}})},
         "plugin `kiv-source-x` sent `Ok` where an execute reply was expected"},
        {"a second result inside the data",
         {send({{"type", "result"}, {"columns", Json::array()}}), arrow_frame(id_batch(1, 1)),
          send({{"type", "result"}, {"columns", Json::array()}})},
         "plugin `kiv-source-x` sent `Result` where result data was expected",
         "[[1]]"},
        {"no_result inside the data",
         {send({{"type", "result"}, {"columns", Json::array()}}), send({{"type", "no_result"}})},
         "plugin `kiv-source-x` sent `NoResult` where result data was expected"},
        {"a later frame with another schema",
         {send({{"type", "result"}, {"columns", Json::array()}}), arrow_frame(id_batch(1, 2)),
          arrow_frame(id_batch(3, 1, "other")), send({{"type", "result_end"}, {"rows", 3}})},
         "plugin `kiv-source-x` broke the protocol: Arrow frame 2 of the result has another schema than the "
         "first",
         "[[1],[2]]"},
        {"bytes that are no Arrow stream",
         {send({{"type", "result"}, {"columns", Json::array()}}), {{"send_arrow", "00ff00ff"}}},
         "plugin `kiv-source-x` sent invalid Arrow data: "},
        {"the plugin's error inside the data",
         {send({{"type", "result"}, {"columns", Json::array()}}), arrow_frame(id_batch(1, 2)),
          send({{"type", "error"},
                {"message", "division by zero"},
                {"code", "query-failed"},
                {"kind", "query"}})},
         "division by zero",
         "[[1],[2]]"},
        {"the plugin dies inside the data",
         {send({{"type", "result"}, {"columns", Json::array()}}),
          {{"stderr", "segfault ahead"}},
          {{"sleep", 0.2}},
          {{"exit", 3}}},
         "plugin `kiv-source-x` exited unexpectedly (exit code: 3); its last log lines:\n  segfault ahead"},
        {"a batch without columns that states a huge row count",
         {send({{"type", "result"}, {"columns", Json::array()}}), arrow_frame(zero_columns, {huge}),
          send({{"type", "result_end"}, {"rows", 0}})},
         "plugin `kiv-source-x` sent invalid Arrow data: the batch states 4611686018427387904 rows, more "
         "than the "
         "limit of 2147483647"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new process, so an exit or leftover replies in one cannot affect the
        // next.
        auto process = start_execute(c.actions);
        KeptBatches kept;
        auto outcome = await_execute_reply(process, "select 1", std::nullopt, kept.sink());
        ASSERT_FALSE(outcome);
        auto text = fmt_plugin_error(outcome.error());
        // For a prefix, the length check also demands that some detail follows the colon.
        if (c.error.ends_with(": ")) {
            EXPECT_TRUE(text.starts_with(c.error) && text.size() > c.error.size()) << text;
        } else {
            EXPECT_EQ(text, c.error);
        }
        // Only one case sends an `error` reply, so its code and kind can be written here instead
        // of in the table.
        if (auto* remote = outcome.error().as<plugin_errors::Remote>()) {
            EXPECT_EQ(remote->code, "query-failed");
            EXPECT_EQ(remote->kind, "query");
        }
        // Batches handed over before the failure stay with the caller, but the failing frame adds
        // nothing: in the case of the differing schema, rows 1 and 2 are kept and the 3 is not.
        EXPECT_EQ(kept.rows().dump(), c.kept);
    }
}

// The Arrow frames the plugin received, each read as a stream of its own.
std::vector<arrow::Stream> received_streams(const ScriptedPlugin& plugin) {
    std::vector<arrow::Stream> streams;
    for (const auto& frame : plugin.transcript()) {
        // The transcript mixes JSON and Arrow frames; those marked `A` carry Arrow bytes as hex.
        if (frame["frame"] != "A") continue;
        auto stream = arrow::read_stream(from_hex(frame["hex"].get<std::string>()));
        EXPECT_TRUE(stream) << stream.error().message;
        // A frame that cannot be read is reported and left out, so the counts checked by the tests
        // fall short too.
        if (stream) streams.push_back(std::move(*stream));
    }
    return streams;
}

TEST_F(SourceSession, LoadSendsEachBatchAsAStreamOfItsOwn) {
    auto process = start(loading_script(
        {{"type", "loaded"}, {"relation", "temp.rates"}, {"rows", 5}, {"warning", "kept as text"}}));
    auto batches = std::vector{id_batch(1, 2), id_batch(3, 3)};
    auto loaded = await_loaded_reply(process, "rates", batches[0].schema, batches);
    ASSERT_TRUE(loaded) << fmt_plugin_error(loaded.error());
    // The relation is the plugin's choice and differs here from the requested name `rates`.
    EXPECT_EQ(loaded->relation, "temp.rates");
    EXPECT_EQ(loaded->warning, "kept as text");
    auto requests = plugin.received_requests();
    // Hello, load and result_set_end; the Arrow frames between the last two are not counted as
    // requests.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].dump(), R"({"id":1,"type":"load","name":"rates"})");
    // Has the same id as the `load`, because both belong to one exchange.
    EXPECT_EQ(requests[2].dump(), R"({"id":1,"type":"result_set_end"})");
    auto streams = received_streams(plugin);
    ASSERT_EQ(streams.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(*streams[i].schema, *batches[0].schema);
        // One batch in each stream, of 2 and 3 rows, in the order they were passed.
        ASSERT_EQ(streams[i].batches.size(), 1u);
        EXPECT_EQ(streams[i].batches[0].num_rows, batches[i].num_rows);
    }
}

TEST_F(SourceSession, LoadWithoutBatchesStillSendsTheSchema) {
    auto process = start(loading_script({{"type", "loaded"}, {"relation", "t"}, {"rows", 0}}));
    auto schema = schema_of({arrow::field("code", arrow::utf8()), arrow::field("rate", arrow::float64())});
    auto loaded = await_loaded_reply(process, "t", schema, {});
    ASSERT_TRUE(loaded) << fmt_plugin_error(loaded.error());
    EXPECT_FALSE(loaded->warning);
    auto streams = received_streams(plugin);
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(*streams[0].schema, *schema);
    // The host sends one batch of zero rows here, not a stream with the schema alone.
    ASSERT_EQ(streams[0].batches.size(), 1u);
    EXPECT_EQ(streams[0].batches[0].num_rows, 0);
    auto requests = plugin.received_requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[2]["type"], "result_set_end");
}

TEST_F(SourceSession, LoadFailures) {
    {
        auto process = start(loading_script({{"type", "ok"}}));
        auto loaded = await_loaded_reply(process, "t", id_batch(1, 1).schema, {id_batch(1, 1)});
        ASSERT_FALSE(loaded);
        EXPECT_EQ(fmt_plugin_error(loaded.error()),
                  "plugin `kiv-source-x` sent `Ok` where a loaded reply was expected");
    }
    {
        // An error the plugin has already sent stops the load before any batch goes out, and
        // the end of the result set is not sent either.
        auto process = start(
            {on("describe", {send({{"type", "ok"}}),
                             {{"send", {{"type", "error"}, {"message", "no temporary tables here"}}}}})});
        // Serves only to make the plugin send its `ok` and, right behind it, an error that nobody
        // has asked for yet.
        ASSERT_TRUE(send_request(process, request::Describe{}));
        ASSERT_TRUE(await_reply(process, "a describe reply"));
        // The error has to be in the queue before the load starts; otherwise the batch could go
        // out first and the outcome would depend on timing.
        ASSERT_TRUE(testing::wait_for_queued_frame(process));
        auto loaded = await_loaded_reply(process, "t", id_batch(1, 1).schema, {id_batch(1, 1)});
        ASSERT_FALSE(loaded);
        EXPECT_EQ(fmt_plugin_error(loaded.error()), "no temporary tables here");
        close_plugin(std::move(process));  // so that the transcript is complete
        auto requests = plugin.received_requests();
        // Hello, describe, load and close: the `load` itself went out, but no `result_set_end`
        // followed it.
        ASSERT_EQ(requests.size(), 4u);
        EXPECT_EQ(requests[2]["type"], "load");
        EXPECT_EQ(requests[3]["type"], "close");
        EXPECT_TRUE(received_streams(plugin).empty());
    }
}

}  // namespace
}  // namespace kiv
