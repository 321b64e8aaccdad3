#pragma once
// The Arrow IPC file reader: checks both magics, verifies the footer, reads the schema and
// the dictionaries from it, and then any record batch by its position.

#include "lib/arrow/array.h"
#include "lib/arrow/buffer.h"
#include "lib/arrow/options.h"
#include "lib/arrow/stream_reader.h"
#include "lib/base/result.h"

#include <memory>
#include <string>

namespace arrow {

namespace ipc {
class Decoder;
class Source;
}

class FileReader {
  public:
    // Reads the footer of the file at `path`; batches are read from the file when asked for.
    static base::Result<std::unique_ptr<FileReader>> open(const std::string& path, ReadOptions options = {});
    // The same over bytes in memory, which the batches may share.
    static base::Result<std::unique_ptr<FileReader>> from_buffer(Buffer bytes, ReadOptions options = {});
    ~FileReader();

    const std::shared_ptr<const Schema>& schema() const;
    size_t num_batches() const;
    base::Result<RecordBatch> read_batch(size_t index);

  private:
    FileReader(std::unique_ptr<ipc::Source> source, ReadOptions options);
    base::Result<void> read_footer();

    std::unique_ptr<ipc::Source> source_;
    std::unique_ptr<ipc::Decoder> decoder_;
    struct Block {
        int64_t offset;
        int32_t metadata_length;
        int64_t body_length;
    };
    std::vector<Block> batches_;
    friend struct BlockReading;
};

// A whole file held in memory, every batch read.
base::Result<Stream> read_file(Buffer bytes, ReadOptions options = {});

}  // namespace arrow
