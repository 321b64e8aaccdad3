// libFuzzer target: arbitrary bytes into the stream reader, whole and in two pieces; every
// batch read is then dumped, which touches every entry through the typed readers.

#include "lib/arrow/dump.h"
#include "lib/arrow/stream_reader.h"

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <streambuf>

namespace {

// Discards what it is given and fails after a mebibyte, which ends the dump: a valid stream
// of 2^31 empty rows would otherwise take minutes per input.
class CappedDiscard : public std::streambuf {
  protected:
    int_type overflow(int_type c) override {
        if (left_ == 0) return traits_type::eof();
        --left_;
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char*, std::streamsize n) override {
        if (static_cast<std::size_t>(n) > left_) {
            left_ = 0;
            return 0;
        }
        left_ -= static_cast<std::size_t>(n);
        return n;
    }

  private:
    std::size_t left_ = std::size_t{1} << 20;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const std::byte> bytes(reinterpret_cast<const std::byte*>(data), size);
    arrow::ReadOptions options;
    options.max_decompressed_bytes = 1 << 24;
    if (auto stream = arrow::read_stream(bytes, options)) {
        CappedDiscard discard;
        std::ostream out(&discard);
        arrow::write_dump(out, *stream->schema, stream->batches);
    }
    arrow::StreamReader reader(options);
    size_t half = size / 2;
    if (reader.consume(bytes.first(half))) (void)reader.consume(bytes.subspan(half));
    return 0;
}
