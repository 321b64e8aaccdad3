#pragma once
// The state that turns verified messages into a schema, dictionaries and record batches.
// Shared by the stream reader and the file reader, which differ only in how they find the
// messages.

#include "lib/arrow/array.h"
#include "lib/arrow/body_codec.h"
#include "lib/arrow/format/message_generated.h"
#include "lib/arrow/options.h"

#include <memory>
#include <vector>

namespace arrow::ipc {

class Decoder {
  public:
    explicit Decoder(ReadOptions options) : options_(options) {}

    base::Result<void> read_schema(const fb::Schema& schema);
    // A dictionary batch; a stream may replace a dictionary, a file may not.
    base::Result<void> read_dictionary(const fb::Message& message, const Buffer& body, bool may_replace);
    base::Result<RecordBatch> read_batch(const fb::Message& message, const Buffer& body);

    const std::shared_ptr<const Schema>& schema() const { return schema_; }
    const ReadOptions& options() const { return options_; }

  private:
    ReadOptions options_;
    std::shared_ptr<const Schema> schema_;
    std::vector<int64_t> dictionary_ids_;
    std::map<int64_t, const DataType*> dictionary_types_;
    Dictionaries dictionaries_;
};

}  // namespace arrow::ipc
