// Interop with the npm package apache-arrow: what it writes we read with the right values,
// and what we write it reads back equal to what it wrote itself.

#include "lib/arrow/builder.h"
#include "lib/arrow/dump.h"
#include "lib/arrow/file_reader.h"
#include "lib/arrow/file_writer.h"
#include "lib/arrow/stream_reader.h"
#include "lib/arrow/stream_writer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// Rooted at KIV_SOURCE_DIR rather than at the working directory; the two scripts and node_modules
// are looked up under it.
const fs::path npm_dir = fs::path(KIV_SOURCE_DIR) / "tests" / "npm";

// The shell's `command -v` exits with 0 when it finds node; its output goes to /dev/null so the
// test log stays quiet.
bool node_present() { return std::system("command -v node >/dev/null 2>&1") == 0; }

// Runs the command through the shell and returns what it prints to standard output. Standard error
// isn't captured, so a script's error messages still show up in the test's own output.
std::string run(const std::string& command) {
    std::string output;
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return output;
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, n);
    // pclose waits for the command to end and returns its status, so 0 means a normal exit with
    // code 0. EXPECT is used because ASSERT can't return from a function that has a result; the
    // output read so far is returned even after a failure.
    EXPECT_EQ(pclose(pipe), 0) << command;
    return output;
}

// The stream iterators yield char, which doesn't convert to std::byte implicitly, hence the second
// buffer and the copy. A file that can't be opened gives an empty vector, so it shows up as a
// failed read in the caller.
std::vector<std::byte> read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> chars((std::istreambuf_iterator<char>(in)), {});
    std::vector<std::byte> bytes(chars.size());
    std::memcpy(bytes.data(), chars.data(), chars.size());
    return bytes;
}

void write_bytes(const fs::path& path, const std::vector<std::byte>& bytes) {
    // The stream is closed when the function returns, which flushes it, so node can open the file
    // straight afterwards.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// One JSON document per path, as apache-arrow reads it.
std::vector<Json> read_with_node(const std::vector<fs::path>& paths) {
    // One node process reads all the paths, in the order given. The single quotes keep a path with
    // spaces together as one shell argument.
    std::string command = "node '" + (npm_dir / "read_ipc.mjs").string() + "'";
    for (const auto& path : paths) command += " '" + path.string() + "'";
    std::vector<Json> documents;
    std::istringstream lines(run(command));
    // The script has to print each document on a single line: a line that isn't valid JSON makes
    // parse throw, which fails the test.
    for (std::string line; std::getline(lines, line);) documents.push_back(Json::parse(line));
    // This doesn't stop the test, so callers may get fewer documents than paths and have to index
    // with that in mind.
    EXPECT_EQ(documents.size(), paths.size());
    return documents;
}

// Gives each test an empty-handed start: SetUp makes a scratch directory and TearDown removes it.
// Tests that need apache-arrow's own files call write_fixtures first; the one that builds its
// columns itself doesn't.
class NodeInterop : public ::testing::Test {
  protected:
    // A machine without node skips the tests, but node without the package is a failure, since
    // setup was left half done. Either way SetUp returns before dir_ is set and the test body
    // doesn't run.
    void SetUp() override {
        if (!node_present()) GTEST_SKIP() << "node is not installed";
        ASSERT_TRUE(fs::exists(npm_dir / "node_modules" / "apache-arrow"))
            << "run scripts/setup to install apache-arrow";
        // The process id keeps test processes that run at the same time out of each other's files.
        dir_ = fs::temp_directory_path() / ("kiv-arrow-interop-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        // TearDown runs even when SetUp skipped or failed; dir_ is then still empty and there is
        // nothing to remove.
        if (!dir_.empty()) fs::remove_all(dir_);
    }
    void write_fixtures() {
        run("node '" + (npm_dir / "write_fixtures.mjs").string() + "' '" + dir_.string() + "'");
    }
    fs::path dir_;
};

// What our reader must see in each fixture that apache-arrow writes (checked by hand).
const std::
    pair<const char*, const char*>
        expected_dumps
            [] =
                {
                    {"integers",
                     R"j({"schema":[{"name":"i8","type":"Int8","nullable":true},{"name":"i16","type":"Int16","nullable":true},{"name":"i32","type":"Int32","nullable":true},{"name":"i64","type":"Int64","nullable":true},{"name":"u8","type":"UInt8","nullable":true},{"name":"u16","type":"UInt16","nullable":true},{"name":"u32","type":"UInt32","nullable":true},{"name":"u64","type":"UInt64","nullable":true}],"batches":[3],"rows":[[-128,-32768,-2147483648,-9007199254740993,255,65535,4294967295,18446744073709551615],[0,1,2,3,0,1,2,3],[null,null,null,null,null,null,null,null]]})j"},
                    {"floats",
                     R"j({"schema":[{"name":"f16","type":"Float16","nullable":true},{"name":"f32","type":"Float32","nullable":true},{"name":"f64","type":"Float64","nullable":true},{"name":"bool","type":"Boolean","nullable":true}],"batches":[3],"rows":[["1.5",0.10000000149011612,1e+300,true],["-0.25",3.0,"NaN",false],[null,null,null,null]]})j"},
                    {"texts",
                     R"j({"schema":[{"name":"utf8","type":"Utf8","nullable":true},{"name":"large","type":"LargeUtf8","nullable":true},{"name":"bin","type":"Binary","nullable":true},{"name":"fixed","type":"FixedSizeBinary(2)","nullable":true}],"batches":[3],"rows":[["a","x","01ff","0102"],["Österreich","","","0304"],[null,null,null,null]]})j"},
                    {"temporal",
                     R"j({"schema":[{"name":"day","type":"Date32","nullable":true},{"name":"ms","type":"Date64","nullable":true},{"name":"ts","type":"Timestamp(ms, \"UTC\")","nullable":true},{"name":"ts_local","type":"Timestamp(s)","nullable":true},{"name":"time","type":"Time32(ms)","nullable":true},{"name":"dur","type":"Duration(ms)","nullable":true}],"batches":[3],"rows":[["2024-02-29","2024-02-29","2024-02-29T10:00:00.123Z","2024-02-29T10:00:00","10:00:00.5","PT1.5S"],["1969-12-31","1970-01-01","1970-01-01T00:00:00Z","1969-12-31T23:59:59","00:00:00","-PT2S"],[null,null,null,null,null,null]]})j"},
                    {"nested",
                     R"j({"schema":[{"name":"list","type":"List(Int32)","nullable":true},{"name":"fixed_list","type":"FixedSizeList(2 x Int16)","nullable":true},{"name":"struct","type":"Struct(\"a\": Int32, \"b\": Utf8)","nullable":true},{"name":"dict","type":"Dictionary(Int8, Utf8)","nullable":true}],"batches":[3],"rows":[["[1, 2]","[1, 2]","{a: 1, b: x}","red"],["[]","[3, null]","{a: null, b: y}","blue"],[null,null,null,"red"]]})j"},
                    {"all_null",
                     R"j({"schema":[{"name":"flag","type":"Boolean","nullable":true},{"name":"n","type":"Int32","nullable":true},{"name":"s","type":"Utf8","nullable":true}],"batches":[2],"rows":[[null,null,null],[null,null,null]]})j"},
};

// Both framings of a fixture must give the same dump, and dump_ipc gets just the bytes, with no
// hint of which framing they are in. The match is on exact text, so lost precision shows:
// -9007199254740993 in "integers" is one past what a double holds exactly.
TEST_F(NodeInterop, ItsStreamsAndFilesReadWithTheRightValues) {
    write_fixtures();
    for (const auto& [name, expected] : expected_dumps) {
        for (const char* suffix : {".arrows", ".arrow"}) {
            std::ostringstream out;
            auto dumped = arrow::dump_ipc(out, read_bytes(dir_ / (std::string(name) + suffix)));
            ASSERT_TRUE(dumped) << name << suffix << ": " << dumped.error().message;
            EXPECT_EQ(out.str(), expected) << name << suffix;
        }
    }
}

// Node's reading of its own stream is the reference here, so no expected values are needed: our
// stream and our file, both written from what we read of that stream, must give the same document.
TEST_F(NodeInterop, OurStreamsAndFilesReadBackAsItWroteThem) {
    write_fixtures();
    std::vector<fs::path> paths;
    for (const auto& [name, expected] : expected_dumps) {
        fs::path original = dir_ / (std::string(name) + ".arrows");
        auto read = arrow::read_stream(read_bytes(original));
        ASSERT_TRUE(read) << name << ": " << read.error().message;
        auto stream = arrow::write_stream(read->schema, read->batches);
        auto file = arrow::write_file(read->schema, read->batches);
        // Both results are dereferenced below, so a failed write has to end the test here.
        ASSERT_TRUE(stream && file) << name;
        write_bytes(dir_ / (std::string(name) + ".ours.arrows"), *stream);
        write_bytes(dir_ / (std::string(name) + ".ours.arrow"), *file);
        // Three paths per fixture, in the order original, our stream, our file; the comparison
        // below relies on it.
        paths.insert(paths.end(), {original, dir_ / (std::string(name) + ".ours.arrows"),
                                   dir_ / (std::string(name) + ".ours.arrow")});
    }
    auto documents = read_with_node(paths);
    // Walks the documents in threes: at i = 3, the second fixture, documents 4 and 5 are compared
    // with 3. The bound leaves out an incomplete last group if node returned too few.
    for (size_t i = 0; i + 2 < documents.size(); i += 3) {
        EXPECT_EQ(documents[i + 1], documents[i]) << paths[i + 1];
        EXPECT_EQ(documents[i + 2], documents[i]) << paths[i + 2];
    }
}

// Covers the builders without any fixture: every column gets one value and one null, so row 0
// checks the values and row 1 the nulls.
TEST_F(NodeInterop, ItReadsTheBuiltColumnsOfOneBatchStreams) {
    arrow::Utf8Builder names;
    names.append("O'Brien");
    names.append_null();
    arrow::Int64Builder ints;
    ints.append(-5);
    ints.append_null();
    arrow::Float64Builder floats;
    floats.append(2.0);
    floats.append_null();
    arrow::BooleanBuilder flags;
    flags.append(true);
    flags.append_null();
    arrow::Date32Builder dates;
    // Days since 1970-01-01: 19782 is 2024-02-29. Node reports it in milliseconds, 19782 *
    // 86400000 = 1709164800000, as in the expected text.
    dates.append(19782);
    dates.append_null();
    auto schema = std::make_shared<arrow::Schema>(
        arrow::Schema{{arrow::field("name", arrow::utf8()), arrow::field("n", arrow::int64()),
                       arrow::field("x", arrow::float64()), arrow::field("ok", arrow::boolean()),
                       arrow::field("day", arrow::date32())}});
    // The columns must come in the order of the schema's fields. The text builder's finish gives a
    // result that has to be unwrapped, unlike the other four.
    auto batch = arrow::make_record_batch(
        schema, {names.finish().value(), ints.finish(), floats.finish(), flags.finish(), dates.finish()});
    ASSERT_TRUE(batch);
    auto stream = arrow::write_stream(schema, std::vector<arrow::RecordBatch>{*batch});
    ASSERT_TRUE(stream);
    write_bytes(dir_ / "built.arrows", *stream);
    // Json keeps keys in the order they were read, so the dumped text can be compared as it
    // stands. The values are in the script's form: the Int64 is the string "-5" and the double 2.0
    // prints as 2.
    EXPECT_EQ(
        read_with_node({dir_ / "built.arrows"}).at(0).dump(),
        R"j({"schema":[{"name":"name","type":"Utf8","nullable":true},{"name":"n","type":"Int64","nullable":true},{"name":"x","type":"Float64","nullable":true},{"name":"ok","type":"Bool","nullable":true},{"name":"day","type":"Date32<DAY>","nullable":true}],"rows":[["O'Brien","-5",2,true,1709164800000],[null,null,null,null,null]]})j");
}

}  // namespace
