// libFuzzer target: arbitrary bytes into the stream reader, whole and in two pieces; every
// batch read is then dumped, which touches every entry through the typed readers.

#include "lib/arrow/dump.h"
#include "lib/arrow/stream_reader.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const std::byte> bytes(reinterpret_cast<const std::byte*>(data), size);
    arrow::ReadOptions options;
    options.max_decompressed_bytes = 1 << 24;
    if (auto stream = arrow::read_stream(bytes, options)) {
        auto dumped = arrow::dump_json(*stream->schema, stream->batches);
        (void)dumped.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    }
    arrow::StreamReader reader(options);
    size_t half = size / 2;
    if (reader.consume(bytes.first(half))) (void)reader.consume(bytes.subspan(half));
    return 0;
}
