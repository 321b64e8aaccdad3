#include "lib/arrow/stream_writer.h"

#include "lib/arrow/encoder.h"

namespace arrow {

StreamWriter::StreamWriter(OutputSink& sink, std::shared_ptr<const Schema> schema)
    : encoder_(std::make_unique<ipc::Encoder>(sink)), sink_(sink), schema_(std::move(schema)) {}

StreamWriter::~StreamWriter() = default;

base::Result<std::unique_ptr<StreamWriter>> StreamWriter::open(OutputSink& sink, std::shared_ptr<const Schema> schema) {
    std::unique_ptr<StreamWriter> writer(new StreamWriter(sink, std::move(schema)));
    auto written = writer->encoder_->write_schema(*writer->schema_);
    if (!written) return std::unexpected(written.error());
    return writer;
}

base::Result<void> StreamWriter::write(const RecordBatch& batch) {
    if (closed_) return base::fail("the stream is closed");
    if (batch.schema != schema_ && !(batch.schema && batch.schema->fields == schema_->fields))
        return base::fail("the batch's schema differs from the stream's");
    std::vector<ipc::WrittenBlock> dictionaries;
    auto written = encoder_->write_batch(batch, true, dictionaries);
    if (!written) return std::unexpected(written.error());
    return {};
}

base::Result<void> StreamWriter::close() {
    if (closed_) return {};
    closed_ = true;
    return ipc::write_end_of_stream(sink_);
}

base::Result<std::vector<std::byte>> write_stream(const std::shared_ptr<const Schema>& schema,
                                                  std::span<const RecordBatch> batches) {
    ByteSink sink;
    auto writer = StreamWriter::open(sink, schema);
    if (!writer) return std::unexpected(writer.error());
    for (const RecordBatch& batch : batches)
        if (auto ok = (*writer)->write(batch); !ok) return std::unexpected(ok.error());
    if (auto ok = (*writer)->close(); !ok) return std::unexpected(ok.error());
    return sink.take();
}

}  // namespace arrow
