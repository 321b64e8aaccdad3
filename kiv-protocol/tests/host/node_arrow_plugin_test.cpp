// The host against a source plugin written in Node.js on the npm apache-arrow package: an
// independent Arrow implementation on the other end of the pipe, reached through the real calls.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kiv-protocol/src/host/handshake.h"
#include "kiv-protocol/src/host/plugin_calls.h"
#include "kiv-protocol/src/host/source_session.h"
#include "kiv-protocol/tests/host/host_fixture.h"
#include "lib/arrow/builder.h"

namespace kiv {
namespace {

namespace fs = std::filesystem;
using testing::CollectingSink;
using testing::columns_of;
using testing::json;
using testing::KeptBatches;

// Both folders are built from KIV_SOURCE_DIR, so with an absolute path there the tests find the
// plugin and the npm packages from whatever directory they are run.
const fs::path plugin_folder = fs::path(KIV_SOURCE_DIR) / "kiv-protocol" / "tests" / "plugins";
const fs::path npm_folder = fs::path(KIV_SOURCE_DIR) / "tests" / "npm";

// `command -v` succeeds only when the shell finds `node`, and its output is thrown away, so the
// exit status is the whole answer. A shell that cannot be started gives a nonzero status as well
// and counts as no Node.
bool node_present() { return std::system("command -v node >/dev/null 2>&1") == 0; }

class NodeInteropPlugin : public ::testing::Test {
  protected:
    // A skip or a fatal failure here keeps the test body from running, so the bodies may rely on
    // both Node and the package being there.
    void SetUp() override {
        // A machine without Node skips these tests, whereas Node without the apache-arrow package
        // fails them below, because that means the setup was left half done.
        if (!node_present()) GTEST_SKIP() << "node is not installed";
        ASSERT_TRUE(fs::exists(npm_folder / "node_modules" / "apache-arrow"))
            << "run scripts/setup to install apache-arrow";
        // The short waits have to be in place before a plugin is started. The environment variable
        // is removed so that a value set in the caller's shell does not reach the handshakes of
        // these tests.
        set_host_timings(testing::fast_timings());
        ::unsetenv("KIV_PLUGIN_HANDSHAKE_TIMEOUT_MS");
    }

    // Started and opened with Arrow frames of `frame_rows` rows.
    PluginProcess open_session(int frame_rows) {
        // Passing no plugin id leaves out the check of what the plugin serves;
        // HandshakeDescribeOpenAndClose is the test that names the id it expects.
        auto process =
            plugin_handshake(plugin_folder / "kiv-source-arrowjs", std::nullopt, sink.sink(), std::nullopt);
        EXPECT_TRUE(process) << fmt_plugin_error(process.error());
        // `frame_rows` is fixed for the whole session, so a test that wants another frame size has
        // to open another process.
        auto opened = open_connection(*process, Json{{"frame_rows", frame_rows}}, true);
        EXPECT_TRUE(opened) << fmt_plugin_error(opened.error());
        return std::move(*process);
    }

    // Collects the lines of every plugin a test starts. googletest builds a new fixture for each
    // test, so lines pile up across the sessions of one test but never across tests.
    CollectingSink sink;
};

// The rows of a result, or the plugin's failure as its display text.
struct Executed {
    // Set only when the execute succeeded; otherwise it stays empty and `error` holds the text.
    // `kept` is separate from both, since batches can be handed over before an exchange fails.
    std::optional<ExecuteOutcome> outcome;
    std::string error;
    KeptBatches kept;

    // Lets a test read the rows without unwrapping first. When the outcome is missing or is no row
    // result, it records a failure with the plugin's error text and returns a shared empty value,
    // so the caller's next checks still have an object to look at. Otherwise the reference points
    // into `outcome` and is good only as long as this Executed lives.
    const ExecuteOutcome::Rows& rows() const {
        EXPECT_TRUE(outcome && outcome->as<ExecuteOutcome::Rows>()) << error;
        static const ExecuteOutcome::Rows none;
        return outcome && outcome->as<ExecuteOutcome::Rows>() ? *outcome->as<ExecuteOutcome::Rows>() : none;
    }
};

// Runs one statement to its end and makes no check itself, so the same helper serves tests that
// expect rows, a statement without a result or an error. Leaving out `row_limit` asks for no
// limit, which differs from passing 0.
Executed execute(PluginProcess& process, const std::string& sql,
                 std::optional<std::uint64_t> row_limit = std::nullopt) {
    Executed executed;
    auto outcome = await_execute_reply(process, sql, row_limit, executed.kept.sink());
    if (outcome)
        executed.outcome = std::move(*outcome);
    else
        executed.error = fmt_plugin_error(outcome.error());
    return executed;
}

// Keeps the order of the columns and drops their types, for tests where the names alone are
// compared.
Json column_names(const Json& columns) {
    Json names = Json::array();
    for (const auto& column : columns) names.push_back(column["name"]);
    return names;
}

TEST_F(NodeInteropPlugin, HandshakeDescribeOpenAndClose) {
    // Unlike open_session, this names the plugin it expects, so the handshake also has to match
    // kind and name.
    auto process = plugin_handshake(plugin_folder / "kiv-source-arrowjs",
                                    PluginId{PluginKind::source, "arrowjs"}, sink.sink(), std::nullopt);
    ASSERT_TRUE(process) << fmt_plugin_error(process.error());
    const auto& hello = hello_info(*process);
    EXPECT_EQ(hello.name, "arrowjs");
    EXPECT_EQ(hello.version, "1.0.0");
    EXPECT_EQ(hello.provides, (std::vector<PluginId>{{PluginKind::source, "arrowjs"}}));
    EXPECT_TRUE(has_capability(*process, "load"));
    EXPECT_EQ(process->kind, PluginKind::source);
    EXPECT_EQ(process->protocol_version, 1u);

    auto described = describe_plugin(*process);
    ASSERT_TRUE(described) << fmt_plugin_error(described.error());
    ASSERT_EQ(described->connection_fields.size(), 1u);
    const auto& field = described->connection_fields[0];
    EXPECT_EQ(field.name, "frame_rows");
    EXPECT_EQ(field.kind, ConnectionFieldKind::integer);
    // The default together with `required` being false is what lets a connection of `{}` open, as
    // the next test does.
    EXPECT_EQ(field.default_, Json(1000));
    EXPECT_FALSE(field.required);
    EXPECT_TRUE(described->option_fields.empty());
    EXPECT_EQ(described->identifier_quote, "\"");
    EXPECT_EQ(described->message_limit, std::nullopt);

    auto opened = open_connection(*process, json(R"({"frame_rows":3})"), true);
    EXPECT_TRUE(opened) << fmt_plugin_error(opened.error());

    // Copied out first because close_plugin takes the process by move; the id is then used to show
    // that the closed plugin has left the list of running ones.
    std::uint64_t id = process->registry_id;
    close_plugin(std::move(*process));
    for (const auto& running : running_plugins()) EXPECT_NE(running.registry_id, id);
    // Node writes nothing on stderr unless it fails.
    EXPECT_EQ(sink.taken(), std::vector<std::string>{});
}

TEST_F(NodeInteropPlugin, OpenRefusesABadSettingAndTheSessionGoesOn) {
    auto process =
        plugin_handshake(plugin_folder / "kiv-source-arrowjs", std::nullopt, sink.sink(), std::nullopt);
    ASSERT_TRUE(process) << fmt_plugin_error(process.error());
    // Three ways to miss a whole number above 0: the value just below the range, a string that
    // only looks like a number, and a fraction. They must all give the same message.
    for (const char* connection : {R"({"frame_rows":0})", R"({"frame_rows":"3"})", R"({"frame_rows":1.5})"}) {
        auto refused = open_connection(*process, json(connection), false);
        ASSERT_FALSE(refused) << connection;
        EXPECT_EQ(fmt_plugin_error(refused.error()), "`frame_rows` must be a whole number above 0")
            << connection;
        // An error the plugin reported itself arrives as Remote, with its code and kind kept apart
        // from the message. The display text above is the message alone, so these two need a check
        // of their own.
        const auto* remote = refused.error().as<plugin_errors::Remote>();
        ASSERT_NE(remote, nullptr);
        EXPECT_EQ(remote->code, "arrowjs/bad-connection");
        EXPECT_EQ(remote->kind, "config");
    }
    // The same process is asked again after three refusals, which shows that a refused open does
    // not end the session.
    EXPECT_TRUE(open_connection(*process, json("{}"), false));
    close_plugin(std::move(*process));
}

// What apache-arrow builds from the plugin's literal values, as our reader sees each cell.
const char* const types_columns = R"j([
 {"name":"i8","type":"Int8"},{"name":"i16","type":"Int16"},{"name":"i32","type":"Int32"},{"name":"i64","type":"Int64"},
 {"name":"u8","type":"UInt8"},{"name":"u16","type":"UInt16"},{"name":"u32","type":"UInt32"},{"name":"u64","type":"UInt64"},
 {"name":"f32","type":"Float32"},{"name":"f64","type":"Float64"},{"name":"bool","type":"Boolean"},{"name":"utf8","type":"Utf8"},
 {"name":"day","type":"Date32"},{"name":"ms","type":"Date64"},{"name":"ts","type":"Timestamp(ms, \"UTC\")"},
 {"name":"ts_local","type":"Timestamp(µs)"},{"name":"time","type":"Time32(ms)"},{"name":"dec","type":"Decimal128(10, 2)"},
 {"name":"bin","type":"Binary"},{"name":"dict","type":"Dictionary(Int32, Utf8)"}])j";
// Seven rows of twenty cells, in the order of `types_columns`, with one null in each column at
// varying rows. The values sit at edges: integer limits, days and times just before 1970, empty
// text and empty bytes. -9007199254740993 is -(2^53 + 1), which a double cannot hold, so it would
// come back changed if any step passed it through a plain JavaScript number.
const char* const types_rows = R"j([
 [-128,-32768,-2147483648,-9007199254740993,255,65535,4294967295,18446744073709551615,0.5,0.1,true,"a",
  "2024-02-29","2024-02-29","2024-02-29T10:00:00.123Z","2024-02-29T10:00:00","10:00:00.5","123.45","01ff","red"],
 [127,32767,2147483647,9223372036854775807,0,null,0,0,-1.25,-2.5e-300,false,"",
  "1969-12-31","1970-01-01","1970-01-01T00:00:00Z","1969-12-31T23:59:59","00:00:00","-0.99","","blue"],
 [0,null,0,0,1,1,null,1,null,1e300,null,"Österreich",
  "1970-01-01",null,"1969-12-31T23:59:59.999Z","1970-01-01T00:00:00","23:59:59.999","0.00",null,"red"],
 [null,0,3,4,2,2,2,null,3.0,null,true,"tab\there",
  null,"1970-01-02",null,"1970-01-01T00:00:00.001","00:00:00.001","999999.99","00",null],
 [1,2,null,-4,3,3,3,3,1e10,4.0,false,null,
  "1970-01-02","1969-12-31","1970-01-01T00:00:01Z",null,"00:00:00.002",null,"1020","green"],
 [-1,-2,-3,null,4,4,4,4,-0.0,5.5,true,"quote \"x\"",
  "2000-02-29","2000-02-29","2000-02-29T00:00:00Z","1970-01-01T00:00:00.002",null,"-0.10","07","blue"],
 [5,6,7,8,null,5,5,5,7.75,-6.0,false,"日本",
  "2100-01-01","1970-01-01","2100-01-01T00:00:00Z","1970-01-01T00:00:00.003","00:00:00.003","0.01","08090a","red"]])j";

TEST_F(NodeInteropPlugin, ExecuteReadsEveryTypeAcrossSeveralFrames) {
    // Frames of 3 rows over batches of 4 and 3: the middle frame carries two batches.
    for (int frame_rows : {3, 1000}) {
        // With 3 rows a frame, the first frame has rows 0 to 2, the second has row 3 of the first
        // batch and rows 4 and 5 of the next, and the last has row 6. With 1000, all seven fit
        // into one frame.
        auto process = open_session(frame_rows);
        auto executed = execute(process, "types");
        EXPECT_EQ(executed.rows().row_count, 7u) << frame_rows;
        ASSERT_NE(executed.rows().schema, nullptr);
        EXPECT_EQ(executed.rows().schema->fields.size(), 20u);
        EXPECT_EQ(columns_of(*executed.rows().schema), Json::parse(types_columns)) << frame_rows;
        Json rows = executed.kept.rows();
        // Fatal, since the loops below index seven rows.
        ASSERT_EQ(rows.size(), 7u) << frame_rows;
        Json expected = Json::parse(types_rows);
        // Compared cell by cell so that a mismatch names its frame size, row and column instead of
        // printing two whole tables.
        for (std::size_t row = 0; row < 7; ++row) {
            for (std::size_t cell = 0; cell < 20; ++cell) {
                EXPECT_EQ(rows[row][cell], expected[row][cell])
                    << "frames of " << frame_rows << ", row " << row << ", column " << cell;
            }
        }
        close_plugin(std::move(process));
    }
    // The progress replies between the frames reach the sink and leave the exchange in step.
    auto lines = sink.taken();
    // Both passes share the sink: the first three lines come from the frames ending at rows 3, 6
    // and 7, the fourth from the single frame of the second pass.
    EXPECT_EQ(lines,
              (std::vector<std::string>{"info: sending `types` (3/7)", "info: sending `types` (6/7)",
                                        "info: sending `types` (7/7)", "info: sending `types` (7/7)"}));
}

TEST_F(NodeInteropPlugin, EveryRowIsHandedOverAndTheRowLimitIsSent) {
    // Four rows a frame spread the 1000 rows over many frames, so a frame lost or counted twice
    // would show in the totals.
    auto process = open_session(4);
    auto all = execute(process, "numbers");
    EXPECT_EQ(all.rows().row_count, 1000u);
    // Counts what the sink was handed, independently of the total in the outcome, so the two
    // confirm each other.
    EXPECT_EQ(all.kept.row_count(), 1000u);
    EXPECT_EQ(
        columns_of(*all.rows().schema),
        json(
            R"([{"name":"n","type":"Int64"},{"name":"label","type":"Utf8"},{"name":"even","type":"Boolean"}])"));
    Json rows = all.kept.rows();
    // Only the first six rows are compared in full; the two counts above cover the rest.
    rows.erase(rows.begin() + 6, rows.end());
    EXPECT_EQ(
        rows,
        json(R"([[0,"n0",true],[1,"n1",false],[2,"n2",true],[3,"n3",false],[4,"n4",true],[5,"n5",false]])"));

    // The plugin stops at the row limit; what it sent is all that is counted.
    auto limited = execute(process, "numbers", 10);
    EXPECT_EQ(limited.rows().row_count, 10u);
    EXPECT_EQ(limited.kept.row_count(), 10u);
    // A limit of 0 is a real limit, not a missing one: no row comes back, yet the columns still
    // do, because a result has to carry its schema even when it is empty.
    auto none = execute(process, "numbers", 0);
    EXPECT_EQ(none.rows().row_count, 0u);
    EXPECT_EQ(column_names(columns_of(*none.rows().schema)), json(R"(["n","label","even"])"));
    close_plugin(std::move(process));
}

TEST_F(NodeInteropPlugin, SchemaOnlyResultsErrorsAndStatementsWithoutAResult) {
    auto process = open_session(3);
    // Here the table itself has no rows, so the schema comes without any limit being involved, and
    // the sink ends up with nothing.
    auto empty = execute(process, "empty");
    EXPECT_EQ(empty.rows().row_count, 0u);
    ASSERT_NE(empty.rows().schema, nullptr);
    EXPECT_EQ(columns_of(*empty.rows().schema),
              json(R"([{"name":"id","type":"Int32"},{"name":"name","type":"Utf8"}])"));
    EXPECT_EQ(empty.kept.rows(), Json::array());

    // The error is the plugin's bare message, without the `plugin ... sent` wording the host uses
    // for its own complaints.
    auto missing = execute(process, "nope");
    EXPECT_EQ(missing.error, "no table `nope`");
    // Dropping looks only among loaded tables, hence a message other than the one for an unknown
    // table in a query.
    EXPECT_EQ(execute(process, "drop nope").error, "no loaded table `nope`");
    // After the plugin's errors the session answers as before.
    EXPECT_EQ(execute(process, "types").rows().row_count, 7u);
    close_plugin(std::move(process));
}

// A lookup-like table built here, to go through apache-arrow and come back re-encoded by it.
struct LookupRow {
    // An empty optional becomes a null cell in each of these columns, so null stays distinct from
    // an empty text or a 0.
    std::optional<std::string_view> name;
    std::optional<std::int64_t> n;
    std::optional<double> x;
    std::optional<bool> ok;
    // Days since 1970-01-01, so 19782 is 2024-02-29 and -1 is 1969-12-31.
    std::optional<std::int32_t> day;
    std::optional<std::int8_t> small;
    // Milliseconds since 1970 in UTC: 1709200800123 reads back as 2024-02-29T10:00:00.123Z.
    std::optional<std::int64_t> at;
    // The unscaled number of a decimal with three places, so 123456 stands for 123.456 and -1 for
    // -0.001.
    std::optional<__int128> amount;
    std::optional<std::int32_t> colour;  // index into the batch's own dictionary
};

// The field order is a contract with lookup_batch, which lists its columns by position. Each call
// builds a new object, so schemas have to be compared by content and not by pointer.
std::shared_ptr<const arrow::Schema> lookup_schema() {
    return std::make_shared<arrow::Schema>(
        arrow::Schema{{
                          arrow::field("name", arrow::utf8()),
                          arrow::field("n", arrow::int64()),
                          arrow::field("x", arrow::float64()),
                          arrow::field("ok", arrow::boolean()),
                          arrow::field("day", arrow::date32()),
                          arrow::field("small", arrow::int8()),
                          arrow::field("at", arrow::timestamp(arrow::TimeUnit::Millisecond, "UTC")),
                          arrow::field("amount", arrow::decimal128(12, 3)),
                          arrow::field("colour", arrow::dictionary(arrow::int32(), arrow::utf8())),
                      },
                      {}});
}

// Builds one column from a member of the rows, chosen by a pointer to member, with `T` as the
// stored width. It yields plain values: whether an int32 is a day or a dictionary index is decided
// by the schema, and a dictionary has to be attached by the caller.
template <typename T, typename Member>
arrow::ArrayData fixed_column(std::span<const LookupRow> rows, Member member) {
    arrow::FixedWidthBuilder<T> builder;
    for (const auto& row : rows) {
        // Each row appends exactly one entry, value or null, which keeps all columns of a batch
        // equally long.
        const auto& value = row.*member;
        if (value)
            builder.append(static_cast<T>(*value));
        else
            builder.append_null();
    }
    return builder.finish();
}

// Used for the name column as well as for the dictionary of colours. An empty text is appended as
// a value and only a missing one becomes null.
arrow::ArrayData text_column(std::span<const std::optional<std::string_view>> texts) {
    arrow::Utf8Builder builder;
    for (const auto& text : texts) {
        if (text)
            builder.append(*text);
        else
            builder.append_null();
    }
    return builder.finish().value();
}

// `colours` is the dictionary of this batch alone, and the `colour` members of `rows` index into
// it, so the same index can mean another word in another batch.
arrow::RecordBatch lookup_batch(std::span<const LookupRow> rows,
                                std::vector<std::optional<std::string_view>> colours) {
    // Names are gathered into a vector because text_column needs the texts side by side, while
    // here each one sits inside its row.
    std::vector<std::optional<std::string_view>> names;
    arrow::BooleanBuilder flags;
    for (const auto& row : rows) {
        names.push_back(row.name);
        if (row.ok)
            flags.append(*row.ok);
        else
            flags.append_null();
    }
    auto colour = fixed_column<std::int32_t>(rows, &LookupRow::colour);
    // Up to here the column holds only indices; without the dictionary there would be no text for
    // them to refer to.
    colour.dictionary = std::make_shared<arrow::ArrayData>(text_column(colours));
    auto batch = arrow::make_record_batch(
        lookup_schema(),
        {text_column(names), fixed_column<std::int64_t>(rows, &LookupRow::n),
         fixed_column<double>(rows, &LookupRow::x), flags.finish(),
         fixed_column<std::int32_t>(rows, &LookupRow::day),
         fixed_column<std::int8_t>(rows, &LookupRow::small), fixed_column<std::int64_t>(rows, &LookupRow::at),
         fixed_column<__int128>(rows, &LookupRow::amount), std::move(colour)});
    EXPECT_TRUE(batch) << batch.error().message;
    return std::move(*batch);
}

// The test puts the first three rows in one batch and the last two in the other, so `colour` 1
// means blue in row 1 but red in row 4. 47482 days is 2100-01-01, and 999999999999 is the largest
// amount twelve digits can hold.
const LookupRow lookup_rows[] = {
    {"Wien", 1, 2.5, true, 19782, -128, 1709200800123, 123456, 0},
    {std::nullopt, -9007199254740993, std::nullopt, std::nullopt, -1, 127, std::nullopt, -1, 1},
    {"Graz", std::nullopt, -0.125, false, 0, std::nullopt, 0, std::nullopt, std::nullopt},
    {"", 0, 1e-300, true, std::nullopt, 0, -1, 0, 0},
    {"Linz", 9223372036854775807, 3.0, false, 47482, 1, 4102444800000, __int128{999999999999}, 1},
};
// The two batches have dictionaries of their own: red/blue, then green/red.
const char* const lookup_cells = R"j([
 ["Wien",1,2.5,true,"2024-02-29",-128,"2024-02-29T10:00:00.123Z","123.456","red"],
 [null,-9007199254740993,null,null,"1969-12-31",127,null,"-0.001","blue"],
 ["Graz",null,-0.125,false,"1970-01-01",null,"1970-01-01T00:00:00Z",null,null],
 ["",0,1e-300,true,null,0,"1969-12-31T23:59:59.999Z","0.000","green"],
 ["Linz",9223372036854775807,3.0,false,"2100-01-01",1,"2100-01-01T00:00:00Z","999999999.999","red"]])j";

TEST_F(NodeInteropPlugin, LoadedTablesComeBackReEncodedByApacheArrow) {
    std::span<const LookupRow> rows(lookup_rows);
    // The dictionaries differ on purpose: a reader that kept the first one would turn the green
    // and red of the second batch into red and blue.
    std::vector<arrow::RecordBatch> batches{lookup_batch(rows.first(3), {"red", "blue"}),
                                            lookup_batch(rows.subspan(3), {"green", "red"})};
    // Two rows a frame bring the five rows back in several frames, 1000 in a single one; the cells
    // must be the same either way.
    for (int frame_rows : {2, 1000}) {
        auto process = open_session(frame_rows);
        auto loaded = await_loaded_reply(process, "lookup", lookup_schema(), batches);
        ASSERT_TRUE(loaded) << fmt_plugin_error(loaded.error());
        EXPECT_EQ(loaded->relation, "lookup");
        EXPECT_EQ(loaded->warning, std::nullopt);

        // Queries the relation the plugin reported rather than the name that was asked for, since
        // a plugin may store a table under another one.
        auto back = execute(process, loaded->relation);
        EXPECT_EQ(back.rows().row_count, 5u);
        EXPECT_EQ(column_names(columns_of(*back.rows().schema)),
                  json(R"(["name","n","x","ok","day","small","at","amount","colour"])"));
        Json expected = Json::parse(lookup_cells);
        // This `rows` hides the span of the same name outside the loop, which was only needed to
        // build the batches.
        Json rows = back.kept.rows();
        ASSERT_EQ(rows.size(), 5u) << frame_rows;
        for (std::size_t row = 0; row < 5; ++row) {
            for (std::size_t cell = 0; cell < 9; ++cell) {
                EXPECT_EQ(rows[row][cell], expected[row][cell])
                    << "frames of " << frame_rows << ", row " << row << ", column " << cell;
            }
        }
        // The plugin counted the rows it took; dropping the table reports them.
        auto dropped = execute(process, "drop lookup");
        // Checked fatally because the next line dereferences the NoResult.
        ASSERT_TRUE(dropped.outcome && dropped.outcome->as<ExecuteOutcome::NoResult>()) << dropped.error;
        EXPECT_EQ(dropped.outcome->as<ExecuteOutcome::NoResult>()->rows_affected, 5u);
        // Shows that the drop took effect and that the session still answers after it.
        EXPECT_EQ(execute(process, "lookup").error, "no table `lookup`");
        close_plugin(std::move(process));
    }
}

TEST_F(NodeInteropPlugin, LoadingNoBatchStillHandsOverTheSchemaAndMixedSchemasAreRefused) {
    auto process = open_session(3);
    // With no batch to read a schema from, the separately passed one is all the plugin gets.
    auto loaded = await_loaded_reply(process, "nothing", lookup_schema(), {});
    ASSERT_TRUE(loaded) << fmt_plugin_error(loaded.error());
    auto back = execute(process, "nothing");
    EXPECT_EQ(back.rows().row_count, 0u);
    ASSERT_NE(back.rows().schema, nullptr);
    // Compares the fields by content, which includes the dictionary type of `colour`, even though
    // no row ever used it.
    EXPECT_EQ(back.rows().schema->fields, lookup_schema()->fields);
    auto dropped = execute(process, "drop nothing");
    ASSERT_TRUE(dropped.outcome && dropped.outcome->as<ExecuteOutcome::NoResult>()) << dropped.error;
    EXPECT_EQ(dropped.outcome->as<ExecuteOutcome::NoResult>()->rows_affected, 0u);

    // Each frame is a stream of its own, so a batch of another schema reaches the plugin as such.
    auto names_only =
        std::make_shared<arrow::Schema>(arrow::Schema{{arrow::field("name", arrow::utf8())}, {}});
    std::optional<std::string_view> name = "Wien";
    // The span covers the single local `name`, giving a batch of one row.
    auto other = arrow::make_record_batch(names_only, {text_column({&name, 1})});
    ASSERT_TRUE(other) << other.error().message;
    std::span<const LookupRow> rows(lookup_rows);
    // The first batch matches the declared schema and the second does not. The refusal comes from
    // the plugin, which counts frames from 1, so the host has passed the second batch on as it
    // was.
    auto mixed =
        await_loaded_reply(process, "mixed", lookup_schema(), {lookup_batch(rows.first(1), {"red"}), *other});
    ASSERT_FALSE(mixed);
    EXPECT_EQ(fmt_plugin_error(mixed.error()), "frame 2 of `mixed` has another schema");
    // The refused load leaves no table behind, not even the one row of its first frame, and the
    // session goes on.
    EXPECT_EQ(execute(process, "mixed").error, "no table `mixed`");
    close_plugin(std::move(process));
}

}  // namespace
}  // namespace kiv
