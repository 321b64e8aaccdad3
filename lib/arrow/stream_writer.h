#pragma once
// The Arrow IPC stream writer: the schema, then for each batch the dictionaries it needs and
// the batch, then the end-of-stream marker. Metadata V5, 64-byte alignment, no compression.

#include "lib/arrow/array.h"
#include "lib/arrow/sink.h"
#include "lib/base/result.h"

#include <memory>
#include <span>
#include <vector>

namespace arrow {

namespace ipc {
class Encoder;
}

class StreamWriter {
  public:
    // Writes the schema message at once.
    static base::Result<std::unique_ptr<StreamWriter>> open(OutputSink& sink,
                                                            std::shared_ptr<const Schema> schema);
    ~StreamWriter();

    // A batch of the stream's schema; a changed dictionary is sent again.
    base::Result<void> write(const RecordBatch& batch);
    base::Result<void> close();

  private:
    StreamWriter(OutputSink& sink, std::shared_ptr<const Schema> schema);
    std::unique_ptr<ipc::Encoder> encoder_;
    OutputSink& sink_;
    std::shared_ptr<const Schema> schema_;
    bool closed_ = false;
};

// A whole stream: the schema, the batches and the end-of-stream marker, its size told to the
// sink before the first byte.
base::Result<void> write_stream(OutputSink& sink, const std::shared_ptr<const Schema>& schema,
                                std::span<const RecordBatch> batches);
// A whole stream in memory.
base::Result<std::vector<std::byte>> write_stream(const std::shared_ptr<const Schema>& schema,
                                                  std::span<const RecordBatch> batches);

}  // namespace arrow
