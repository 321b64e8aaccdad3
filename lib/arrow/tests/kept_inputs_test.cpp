// Inputs the fuzzer once crashed the stream reader with: each must now be an error.

#include "lib/arrow/stream_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

TEST(FuzzCrashes, EachIsAnError) {
    auto dir = std::filesystem::path(KIV_SOURCE_DIR) / "lib" / "arrow" / "tests" / "fuzz_crashes";
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::vector<char> chars((std::istreambuf_iterator<char>(in)), {});
        auto read = arrow::read_stream({reinterpret_cast<const std::byte*>(chars.data()), chars.size()});
        EXPECT_FALSE(read) << entry.path();
    }
}

}  // namespace
