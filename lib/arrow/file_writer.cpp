/*
 * Writes an Arrow IPC file: padded magic, schema, batches with their dictionaries, end marker,
 * then the footer with its length and the magic again. The factories write the start before they
 * give out a writer, batches are appended after that, and finishing comes last and works once.
 * Along the way the writer collects the place of each dictionary and batch block, and the footer
 * is built from those lists. The writer and its encoder share one sink, which is either a file the
 * writer owns or one the caller keeps.
 */
#include "lib/arrow/file_writer.h"

#include "lib/arrow/encoder.h"
#include "lib/arrow/file_format.h"
#include "lib/arrow/format/file_generated.h"
#include "lib/arrow/schema_codec.h"

#include <flatbuffers/flatbuffers.h>

namespace arrow {

// `file` is null when the caller owns the sink. When it is set, `sink` must refer to that same
// object.
FileWriter::FileWriter(OutputSink& sink, std::unique_ptr<FileSink> file, std::shared_ptr<const Schema> schema)
    : file_(std::move(file)),
      sink_(sink),
      encoder_(std::make_unique<ipc::Encoder>(sink)),
      schema_(std::move(schema)) {}

// The header only declares Encoder, so its unique_ptr can be destroyed only here, where the type
// is whole.
FileWriter::~FileWriter() = default;

base::Result<void> FileWriter::start() {
    const char header[ipc::file_header_size] = {'A', 'R', 'R', 'O', 'W', '1', 0, 0};
    if (auto ok = sink_.write({reinterpret_cast<const std::byte*>(header), sizeof header}); !ok) return ok;
    // The schema's block is not kept, because the footer holds a schema of its own instead of
    // pointing to this one.
    auto schema = encoder_->write_schema(*schema_);
    if (!schema) return std::unexpected(schema.error());
    return {};
}

base::Result<std::unique_ptr<FileWriter>> FileWriter::create(const std::string& path,
                                                             std::shared_ptr<const Schema> schema) {
    auto file = FileSink::create(path);
    if (!file) return std::unexpected(file.error());
    // The reference is taken before the pointer is moved away. The sink itself stays where it is
    // in memory, so the reference holds.
    FileSink& sink = **file;
    std::unique_ptr<FileWriter> writer(new FileWriter(sink, std::move(*file), std::move(schema)));
    if (auto ok = writer->start(); !ok) {
        writer->abandon();
        return std::unexpected(ok.error());
    }
    return writer;
}

// Block offsets are taken from the sink's position, so they count from the start of the file only
// if the sink stands at 0 here.
base::Result<std::unique_ptr<FileWriter>> FileWriter::open(OutputSink& sink,
                                                           std::shared_ptr<const Schema> schema) {
    std::unique_ptr<FileWriter> writer(new FileWriter(sink, nullptr, std::move(schema)));
    if (auto ok = writer->start(); !ok) return std::unexpected(ok.error());
    return writer;
}

base::Result<void> FileWriter::append(const RecordBatch& batch) {
    if (done_) return base::fail("the file is already finished");
    // The same schema object passes without a closer look. Otherwise the fields must be equal,
    // while a difference in the schema's metadata is accepted.
    if (!batch.schema || (batch.schema != schema_ && batch.schema->fields != schema_->fields))
        return base::fail("the batch's schema differs from the file's");
    auto block = encoder_->write_batch(batch, false, dictionaries_);
    if (!block) return std::unexpected(block.error());
    batches_.push_back(*block);
    return {};
}

namespace {

// Copies the noted places into the struct type that the footer's vectors store inline.
std::vector<fb::Block> blocks_of(const std::vector<ipc::WrittenBlock>& written) {
    std::vector<fb::Block> blocks;
    for (const auto& b : written) blocks.emplace_back(b.offset, b.metadata_length, b.body_length);
    return blocks;
}

}  // namespace

base::Result<void> FileWriter::finish() {
    if (done_) return base::fail("the file is already finished");
    // Set before the first write, so after a failure neither another finish nor an append can add
    // bytes behind a partly written end.
    done_ = true;
    if (auto ok = ipc::write_end_of_stream(sink_); !ok) return ok;
    flatbuffers::FlatBufferBuilder b;
    // The schema and both vectors must be complete before the footer table is begun, as a
    // flatbuffer can't be built inside another unfinished one.
    auto schema = ipc::encode_schema(b, *schema_);
    if (!schema) return std::unexpected(schema.error());
    auto dictionaries = b.CreateVectorOfStructs(blocks_of(dictionaries_));
    auto batches = b.CreateVectorOfStructs(blocks_of(batches_));
    b.Finish(fb::CreateFooter(b, fb::MetadataVersion::V5, *schema, dictionaries, batches));
    int32_t size = static_cast<int32_t>(b.GetSize());
    if (auto ok = sink_.write({reinterpret_cast<const std::byte*>(b.GetBufferPointer()), b.GetSize()}); !ok)
        return ok;
    // The length follows the footer because a reader starts from the end: `read_footer` takes
    // these 4 bytes and the magic first.
    if (auto ok = sink_.write({reinterpret_cast<const std::byte*>(&size), 4}); !ok) return ok;
    if (auto ok = sink_.write({reinterpret_cast<const std::byte*>(ipc::file_magic), ipc::file_magic_size});
        !ok)
        return ok;
    if (file_) return file_->close();
    return {};
}

// Blocks further appends and finishing. With a caller's sink, the bytes already written stay
// there.
void FileWriter::abandon() {
    done_ = true;
    if (file_) file_->remove();
}

base::Result<std::vector<std::byte>> write_file(const std::shared_ptr<const Schema>& schema,
                                                std::span<const RecordBatch> batches) {
    ByteSink sink;
    auto writer = FileWriter::open(sink, schema);
    if (!writer) return std::unexpected(writer.error());
    for (const RecordBatch& batch : batches)
        if (auto ok = (*writer)->append(batch); !ok) return std::unexpected(ok.error());
    if (auto ok = (*writer)->finish(); !ok) return std::unexpected(ok.error());
    return sink.take();
}

}  // namespace arrow
