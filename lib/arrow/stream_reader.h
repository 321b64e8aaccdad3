#pragma once
// The Arrow IPC stream reader, incremental over bytes as they arrive: a schema, then
// dictionaries and record batches, then (optionally, at the end of the input) the
// end-of-stream marker. Every message is verified and every length bounded before use; a
// bad stream gives an error text and leaves the reader failed.

#include "lib/arrow/array.h"
#include "lib/arrow/buffer.h"
#include "lib/arrow/options.h"
#include "lib/base/result.h"

#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace arrow {

namespace ipc {
class Decoder;
}

class StreamReader {
  public:
    explicit StreamReader(ReadOptions options = {});
    ~StreamReader();
    StreamReader(StreamReader&&) noexcept;
    StreamReader& operator=(StreamReader&&) noexcept;

    // Takes more bytes of the stream (copied where they are kept).
    base::Result<void> consume(std::span<const std::byte> bytes);
    // Takes more bytes that may be shared: record batches read straight from them keep
    // them alive instead of copying their bodies.
    base::Result<void> consume(Buffer bytes);
    // The input has ended: fails when it ended inside a message or before the schema.
    base::Result<void> finish();

    // The schema once its message has been read.
    const std::shared_ptr<const Schema>& schema() const;
    // The next record batch decoded and not yet taken.
    std::optional<RecordBatch> next_batch();
    bool ended() const { return ended_; }

  private:
    base::Result<size_t> decode(std::span<const std::byte> bytes, const Buffer* shared);
    base::Result<void> fail(base::Error error);

    std::unique_ptr<ipc::Decoder> decoder_;
    std::vector<std::byte> pending_;
    std::deque<RecordBatch> batches_;
    std::optional<base::Error> error_;
    bool ended_ = false;
};

struct Stream {
    std::shared_ptr<const Schema> schema;
    std::vector<RecordBatch> batches;
};

// A whole stream held in memory.
base::Result<Stream> read_stream(std::span<const std::byte> bytes, ReadOptions options = {});
base::Result<Stream> read_stream(Buffer bytes, ReadOptions options = {});

}  // namespace arrow
