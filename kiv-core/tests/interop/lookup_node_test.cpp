// A lookup's Arrow batch read back by the npm apache-arrow package, cell by cell.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "kiv-core/src/lookups/lookup_arrow.h"
#include "kiv-core/tests/interop/lookup_sample.h"
#include "lib/arrow/stream_writer.h"

namespace kiv {
namespace {

namespace fs = std::filesystem;

// Returns the command's standard output; standard error is not captured. If no pipe can be opened,
// the text is empty. A non-zero exit fails the test, but the output is still returned, because
// EXPECT doesn't leave the function.
std::string output_of(const std::string& command) {
    std::string output;
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return output;
    char chunk[4096];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, n);
    EXPECT_EQ(pclose(pipe), 0) << command;
    return output;
}

// apache-arrow gives 64-bit integers as texts (from BigInts) and a Date32 day as the
// milliseconds of its midnight.
nlohmann::ordered_json as_read(const nlohmann::ordered_json& value, LookupColumnType type) {
    // A null date isn't a number, so it passes through unchanged.
    if (type != LookupColumnType::date || !value.is_number()) return value;
    const std::int64_t ms = value.get<std::int64_t>();
    // Day 19782 arrives as 1,709,164,800,000 and is divided back to 19782, which is 2024-02-29. A
    // remainder of 0 means that the division is exact, also for days before 1970, which are
    // negative.
    EXPECT_EQ(ms % 86'400'000, 0);
    return dates::date_text(ms / 86'400'000);
}

TEST(LookupNode, ApacheArrowReadsTheBatchCellByCell) {
    // A missing node skips the test, while a missing apache-arrow module fails it.
    if (std::system("command -v node >/dev/null 2>&1") != 0) GTEST_SKIP() << "node is not installed";
    ASSERT_TRUE(fs::exists(testing::npm_folder / "node_modules" / "apache-arrow"))
        << "run scripts/setup to install apache-arrow";
    const LookupTable table = testing::every_type_lookup();
    auto batch = build_lookup_table(table);
    ASSERT_TRUE(batch) << batch.error().message;
    auto stream = arrow::write_stream(batch->schema, std::vector<arrow::RecordBatch>{*batch});
    ASSERT_TRUE(stream) << stream.error().message;
    // The process id keeps test processes that run at the same time from sharing a file.
    const fs::path file =
        fs::temp_directory_path() / ("kiv-lookup-" + std::to_string(::getpid()) + ".arrows");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before node opens it.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(stream->data()), static_cast<std::streamsize>(stream->size()));

    const auto read = nlohmann::ordered_json::parse(
        output_of("node '" + (testing::npm_folder / "read_ipc.mjs").string() + "' '" + file.string() + "'"));
    fs::remove(file);
    // ordered_json keeps the keys in the order read, so comparing the dumped text also checks the
    // order of columns and keys.
    EXPECT_EQ(
        read["schema"].dump(),
        R"([{"name":"label","type":"Utf8","nullable":true},{"name":"count","type":"Int64","nullable":true},)"
        R"({"name":"rate","type":"Float64","nullable":true},{"name":"active","type":"Bool","nullable":true},)"
        R"({"name":"since","type":"Date32<DAY>","nullable":true}])");
    const auto& rows = read["rows"];
    ASSERT_EQ(rows.size(), table.rows.size());
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
        for (std::size_t c = 0; c < table.columns.size(); ++c) {
            testing::expect_cell(table.rows[r][c], as_read(rows[r][c], table.types[c]),
                                 "row " + std::to_string(r) + ", column " + table.columns[c]);
        }
    }
}

}  // namespace
}  // namespace kiv
