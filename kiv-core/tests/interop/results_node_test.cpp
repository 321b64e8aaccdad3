// Cells of Arrow results as template values, from batches that the npm apache-arrow package
// wrote: the Node source plugin's result of many types, read through the host's real calls, and
// the fixture streams of the other types.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "kiv-core/src/results/arrow_cells.h"
#include "kiv-core/tests/cell_description.h"
#include "kiv-core/tests/interop/lookup_sample.h"
#include "kiv-protocol/src/host/handshake.h"
#include "kiv-protocol/src/host/host_timings.h"
#include "kiv-protocol/src/host/plugin_calls.h"
#include "kiv-protocol/src/host/plugin_process.h"
#include "kiv-protocol/src/host/source_session.h"
#include "lib/arrow/stream_reader.h"
#include "lib/os/read_file.h"

namespace kiv {
namespace {

namespace fs = std::filesystem;
using jinja::Value;

// The path is built from KIV_SOURCE_DIR, so the plugin is found whatever directory the test is
// started from.
const fs::path node_plugin =
    fs::path(KIV_SOURCE_DIR) / "kiv-protocol" / "tests" / "plugins" / "kiv-source-arrowjs";

// The parse result is dereferenced during static initialisation, so the zone name must be one that
// the parser accepts. Both tests pass this calendar to `append_batch_rows`. The expected DateTimes
// all fall between late December and the end of February, so each one carries the winter offset
// +01:00.
const dates::Calendar berlin{*dates::parse_timezone("Europe/Berlin"), dates::WeekStart::Monday,
                             dates::WeekNumbering::Iso};

// Asks the shell for `node`, with its output discarded so that only the exit status counts, then
// looks for the installed package folder. Both tests call this first and skip when either is
// missing, because without them there are no batches to read.
bool node_ready() {
    return std::system("command -v node >/dev/null 2>&1") == 0 &&
           fs::exists(testing::npm_folder / "node_modules" / "apache-arrow");
}

// Each row's cells described and joined with " | ".
std::vector<std::string> described_rows(const std::vector<arrow::RecordBatch>& batches) {
    // One list for all batches: `append_batch_rows` adds to its end, so the borders between
    // batches don't show in the result and only the order of the rows counts.
    std::vector<std::vector<Value>> rows;
    for (const auto& batch : batches) append_batch_rows(batch, berlin, rows);
    std::vector<std::string> out;
    for (const auto& row : rows) {
        std::string line;
        // An empty `line` means that this is the row's first cell. That works because a
        // description starts with the kind of the value: an empty string cell gives "string " and
        // not an empty text.
        for (const auto& cell : row) line += (line.empty() ? "" : " | ") + testing::described(cell);
        out.push_back(line);
    }
    return out;
}

TEST(ResultsNode, EveryTypeOfTheNodePluginsResult) {
    // The skip comes before anything is started, so a machine without Node sees a skipped test and
    // not a failed handshake.
    if (!node_ready()) GTEST_SKIP() << "node or apache-arrow is not installed";
    ::unsetenv("KIV_PLUGIN_HANDSHAKE_TIMEOUT_MS");
    // The calls depend on each other: the handshake yields the process, the connection is opened
    // on it, the query is executed over that connection, and the process is closed last. Each step
    // is asserted, since going on after a failure would dereference an empty result.
    auto process = plugin_handshake(node_plugin, std::nullopt, discard_plugin_log(), std::nullopt);
    ASSERT_TRUE(process) << fmt_plugin_error(process.error());
    // Frames of 3 rows over batches of 4 and 3.
    ASSERT_TRUE(open_connection(*process, nlohmann::ordered_json{{"frame_rows", 3}}, true));
    // Filled by the callback below, once for each batch handed over. The callback captures it by
    // reference and moves the batches in, so it must be declared before the call and outlive it.
    std::vector<arrow::RecordBatch> batches;
    auto outcome = await_execute_reply(*process, "types", std::nullopt, [&](arrow::RecordBatch batch) {
        batches.push_back(std::move(batch));
    });
    ASSERT_TRUE(outcome) << fmt_plugin_error(outcome.error());
    // The process is moved away here and can't be used afterwards. The batches are compared only
    // after this point, so their contents have to stay readable once the plugin is closed.
    close_plugin(std::move(*process));
    // Timestamps with a zone are UTC instants; those without are wall-clock times in Berlin.
    const std::vector<std::string> expected = {
        "int -128 | int -32768 | int -2147483648 | int -9007199254740993 | int 255 | int 65535 | int "
        "4294967295 | int 18446744073709551615 | float 0.5 | float 0.1 | bool true | string a | Date "
        "2024-02-29 | Date 2024-02-29 | DateTime 2024-02-29T11:00:00.123000+01:00 | DateTime "
        "2024-02-29T10:00:00+01:00 | string 10:00:00.5 | float 123.45 | string 01ff | string red",
        "int 127 | int 32767 | int 2147483647 | int 9223372036854775807 | int 0 | none | int 0 | int 0 | "
        "float -1.25 | float -2.5e-300 | bool false | string  | Date 1969-12-31 | Date 1970-01-01 | DateTime "
        "1970-01-01T01:00:00+01:00 | DateTime 1969-12-31T23:59:59+01:00 | string 00:00:00 | float -0.99 | "
        "string  | string blue",
        "int 0 | none | int 0 | int 0 | int 1 | int 1 | none | int 1 | none | float 1e+300 | none | string "
        "Österreich | Date 1970-01-01 | none | DateTime 1970-01-01T00:59:59.999000+01:00 | DateTime "
        "1970-01-01T00:00:00+01:00 | string 23:59:59.999 | float 0.0 | none | string red",
        "none | int 0 | int 3 | int 4 | int 2 | int 2 | int 2 | none | float 3.0 | none | bool true | string "
        "tab\there | none | Date 1970-01-02 | none | DateTime 1970-01-01T00:00:00.001000+01:00 | string "
        "00:00:00.001 | float 999999.99 | string 00 | none",
        "int 1 | int 2 | none | int -4 | int 3 | int 3 | int 3 | int 3 | float 10000000000.0 | float 4.0 | "
        "bool false | none | Date 1970-01-02 | Date 1969-12-31 | DateTime 1970-01-01T01:00:01+01:00 | none | "
        "string 00:00:00.002 | none | string 1020 | string green",
        "int -1 | int -2 | int -3 | none | int 4 | int 4 | int 4 | int 4 | float -0.0 | float 5.5 | bool "
        "true | string quote \"x\" | Date 2000-02-29 | Date 2000-02-29 | DateTime 2000-02-29T01:00:00+01:00 "
        "| DateTime 1970-01-01T00:00:00.002000+01:00 | none | float -0.1 | string 07 | string blue",
        "int 5 | int 6 | int 7 | int 8 | none | int 5 | int 5 | int 5 | float 7.75 | float -6.0 | bool false "
        "| string 日本 | Date 2100-01-01 | Date 1970-01-01 | DateTime 2100-01-01T01:00:00+01:00 | DateTime "
        "1970-01-01T00:00:00.003000+01:00 | string 00:00:00.003 | float 0.01 | string 08090a | string red"};
    // The seven rows must arrive in order although frames and batches are cut differently. In the
    // first row the zoned instant 10:00:00.123 UTC becomes 11:00:00.123+01:00, while the zoneless
    // 10:00:00 keeps its clock time and only gains the offset. The integer -9007199254740993 is
    // -(2^53 + 1), which a double can't hold, so a detour through floating point would show up
    // here.
    EXPECT_EQ(described_rows(batches), expected);
}

TEST(ResultsNode, TheOtherTypesOfTheFixtureStreams) {
    if (!node_ready()) GTEST_SKIP() << "node or apache-arrow is not installed";
    // The process id in the name keeps test processes that run at the same time out of each
    // other's folder.
    const fs::path dir = fs::temp_directory_path() / ("kiv-results-node-" + std::to_string(::getpid()));
    // The single quotes keep a path with spaces together as one shell argument.
    const std::string command =
        "node '" + (testing::npm_folder / "write_fixtures.mjs").string() + "' '" + dir.string() + "'";
    // The script has to finish before the loop below, which reads one `.arrows` file per case from
    // the folder passed to it.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    struct Case {
        // Serves both as the stem of the fixture file and as the label of a failure.
        const char* name;
        // One described line per row, over all batches of the stream. In "floats",
        // 0.10000000149011612 is the single-precision value nearest to 0.1 after widening to
        // double, so it differs from the plain 0.1 of the plugin's result.
        std::vector<std::string> rows;
    };
    // Float16 is shown as text; an all-null column of any type gives none.
    const Case cases[] = {
        {"floats",
         {"string 1.5 | float 0.10000000149011612 | float 1e+300 | bool true",
          "string -0.25 | float 3.0 | float nan | bool false", "none | none | none | none"}},
        {"texts",
         {"string a | string x | string 01ff | string 0102",
          "string Österreich | string  | string  | string 0304", "none | none | none | none"}},
        {"temporal",
         {"Date 2024-02-29 | Date 2024-02-29 | DateTime 2024-02-29T11:00:00.123000+01:00 | DateTime "
          "2024-02-29T10:00:00+01:00 | string 10:00:00.5 | string PT1.5S",
          "Date 1969-12-31 | Date 1970-01-01 | DateTime 1970-01-01T01:00:00+01:00 | DateTime "
          "1969-12-31T23:59:59+01:00 | string 00:00:00 | string -PT2S",
          "none | none | none | none | none | none"}},
        {"nested",
         {"string [1, 2] | string [1, 2] | string {a: 1, b: x} | string red",
          "string [] | string [3, null] | string {a: null, b: y} | string blue",
          "none | none | none | string red"}},
        {"all_null", {"none | none | none", "none | none | none"}}};
    for (const Case& c : cases) {
        const auto bytes = os::read_whole_file(dir / (std::string(c.name) + ".arrows"));
        ASSERT_TRUE(bytes) << c.name;
        // The span only views `bytes`, which therefore stays in scope until the rows have been
        // compared.
        auto stream = arrow::read_stream(std::as_bytes(std::span(*bytes)));
        ASSERT_TRUE(stream) << c.name << ": " << stream.error().message;
        // A mismatch here doesn't end the test, so the remaining fixtures are still compared. A
        // file that can't be read or parsed does end it.
        EXPECT_EQ(described_rows(stream->batches), c.rows) << c.name;
    }
    fs::remove_all(dir);
}

}  // namespace
}  // namespace kiv
