#pragma once
// The Arrow IPC file writer: the magic, the schema, dictionaries and batches as in a stream,
// then a footer that lists where each block starts. Every batch must have the file's schema,
// and a dictionary can't change from the one of the first batch.

#include "lib/arrow/array.h"
#include "lib/arrow/sink.h"
#include "lib/base/result.h"

#include <memory>
#include <string>
#include <vector>

namespace arrow {

namespace ipc {
class Encoder;
struct WrittenBlock;
}

class FileWriter {
  public:
    // Writes to a file created at `path` (emptied when it exists).
    static base::Result<std::unique_ptr<FileWriter>> create(const std::string& path,
                                                            std::shared_ptr<const Schema> schema);
    // Writes to a sink that the caller keeps alive.
    static base::Result<std::unique_ptr<FileWriter>> open(OutputSink& sink,
                                                          std::shared_ptr<const Schema> schema);
    ~FileWriter();

    base::Result<void> append(const RecordBatch& batch);
    // Writes the footer and closes the file.
    base::Result<void> finish();
    // Closes and removes a file that will not be finished.
    void abandon();

    const std::shared_ptr<const Schema>& schema() const { return schema_; }

  private:
    FileWriter(OutputSink& sink, std::unique_ptr<FileSink> file, std::shared_ptr<const Schema> schema);
    base::Result<void> start();

    std::unique_ptr<FileSink> file_;
    OutputSink& sink_;
    std::unique_ptr<ipc::Encoder> encoder_;
    std::shared_ptr<const Schema> schema_;
    std::vector<ipc::WrittenBlock> dictionaries_;
    std::vector<ipc::WrittenBlock> batches_;
    bool done_ = false;
};

// A whole file in memory.
base::Result<std::vector<std::byte>> write_file(const std::shared_ptr<const Schema>& schema,
                                                std::span<const RecordBatch> batches);

}  // namespace arrow
