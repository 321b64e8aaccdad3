#pragma once
// Writes schema, dictionary and record batch messages (metadata V5, 64-byte alignment, no
// compression). Shared by the stream writer and the file writer.

#include "lib/arrow/array.h"
#include "lib/arrow/body_codec.h"
#include "lib/arrow/message_io.h"
#include "lib/arrow/sink.h"

#include <flatbuffers/flatbuffers.h>

#include <map>
#include <memory>
#include <vector>

namespace arrow::ipc {

// A message ready to be written: its Message flatbuffer and the body parts, which point into
// the arrays it was encoded from. Its size is known before any byte is written.
struct EncodedMessage {
    flatbuffers::DetachedBuffer metadata;
    EncodedBody body;
    bool is_dictionary = false;

    std::span<const uint8_t> flatbuffer() const { return {metadata.data(), metadata.size()}; }
    int64_t size() const { return message_size(metadata.size(), body.size); }
};

base::Result<WrittenBlock> write_message(OutputSink& sink, const EncodedMessage& message);

class Encoder {
  public:
    explicit Encoder(OutputSink& sink) : sink_(sink) {}

    base::Result<EncodedMessage> encode_schema(const Schema& schema);
    // The dictionaries the batch needs that were not sent yet, then the batch itself. A
    // changed dictionary is sent again when `may_replace`, and refused otherwise.
    base::Result<std::vector<EncodedMessage>> encode_batch(const RecordBatch& batch, bool may_replace);

    base::Result<WrittenBlock> write_schema(const Schema& schema);
    // Writes what `encode_batch` gives; the blocks of the dictionaries go to `dictionary_blocks`.
    base::Result<WrittenBlock> write_batch(const RecordBatch& batch, bool may_replace,
                                           std::vector<WrittenBlock>& dictionary_blocks);

  private:
    OutputSink& sink_;
    std::map<int64_t, std::shared_ptr<const ArrayData>> written_;
};

}  // namespace arrow::ipc
