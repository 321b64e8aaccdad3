#pragma once
// Writes schema, dictionary and record batch messages (metadata V5, 64-byte alignment, no
// compression). Shared by the stream writer and the file writer.

#include "lib/arrow/array.h"
#include "lib/arrow/message_io.h"
#include "lib/arrow/sink.h"

#include <map>
#include <memory>
#include <vector>

namespace arrow::ipc {

class Encoder {
public:
    explicit Encoder(OutputSink& sink) : sink_(sink) {}

    base::Result<WrittenBlock> write_schema(const Schema& schema);
    // Writes the dictionaries the batch needs that were not written yet, then the batch. A
    // changed dictionary is written again when `may_replace`, and refused otherwise.
    base::Result<WrittenBlock> write_batch(const RecordBatch& batch, bool may_replace,
                                           std::vector<WrittenBlock>& dictionary_blocks);

private:
    OutputSink& sink_;
    std::map<int64_t, std::shared_ptr<const ArrayData>> written_;
};

}  // namespace arrow::ipc
