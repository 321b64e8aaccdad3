/*
 * Writes a schema, its record batches and the end-of-stream marker to a sink. StreamWriter does so
 * step by step: open sends the schema, write sends one batch at a time, and close sends the
 * marker. The free write_stream functions take all batches at once and encode everything before
 * sending it.
 */
#include "lib/arrow/stream_writer.h"

#include "lib/arrow/encoder.h"

namespace arrow {

// The sink is held by reference, so it must outlive the writer.
StreamWriter::StreamWriter(OutputSink& sink, std::shared_ptr<const Schema> schema)
    : encoder_(std::make_unique<ipc::Encoder>(sink)), sink_(sink), schema_(std::move(schema)) {}

StreamWriter::~StreamWriter() = default;

// Returns a writer only once the schema message has been written, so no batch can precede it. The
// schema pointer must not be null, as it is dereferenced here.
base::Result<std::unique_ptr<StreamWriter>> StreamWriter::open(OutputSink& sink,
                                                               std::shared_ptr<const Schema> schema) {
    std::unique_ptr<StreamWriter> writer(new StreamWriter(sink, std::move(schema)));
    auto written = writer->encoder_->write_schema(*writer->schema_);
    if (!written) return std::unexpected(written.error());
    return writer;
}

namespace {

// The pointer comparison comes first, so batches sharing the stream's schema object skip the field
// comparison. A batch with a null schema is refused.
base::Result<void> check_schema(const Schema& schema, const RecordBatch& batch) {
    if (batch.schema.get() != &schema && !(batch.schema && batch.schema->fields == schema.fields))
        return base::fail("the batch's schema differs from the stream's");
    return {};
}

}  // namespace

base::Result<void> StreamWriter::write(const RecordBatch& batch) {
    if (closed_) return base::fail("the stream is closed");
    if (auto ok = check_schema(*schema_, batch); !ok) return ok;
    // Filled by the encoder and then dropped, as nothing here uses the positions of the written
    // blocks.
    std::vector<ipc::WrittenBlock> dictionaries;
    auto written = encoder_->write_batch(batch, true, dictionaries);
    if (!written) return std::unexpected(written.error());
    return {};
}

base::Result<void> StreamWriter::close() {
    if (closed_) return {};
    // Set before the marker is written, so the marker is attempted at most once and a repeated
    // close does nothing.
    closed_ = true;
    return ipc::write_end_of_stream(sink_);
}

base::Result<void> write_stream(OutputSink& sink, const std::shared_ptr<const Schema>& schema,
                                std::span<const RecordBatch> batches) {
    // Every message is encoded first, so the output is sized once and each buffer copied once.
    ipc::Encoder encoder(sink);
    std::vector<ipc::EncodedMessage> messages;
    auto schema_message = encoder.encode_schema(*schema);
    if (!schema_message) return std::unexpected(schema_message.error());
    messages.push_back(std::move(*schema_message));
    for (const RecordBatch& batch : batches) {
        // A mismatch in any batch returns here, before the first write_message call below.
        if (auto ok = check_schema(*schema, batch); !ok) return ok;
        auto encoded = encoder.encode_batch(batch, true);
        if (!encoded) return std::unexpected(encoded.error());
        for (auto& message : *encoded) messages.push_back(std::move(message));
    }
    // Starts from the marker's size so the hint covers the whole output: messages of 200 and 1000
    // bytes give 1200 plus end_of_stream_size.
    int64_t total = ipc::end_of_stream_size;
    for (const auto& message : messages) total += message.size();
    sink.expect(static_cast<size_t>(total));
    for (const auto& message : messages)
        if (auto ok = ipc::write_message(sink, message); !ok) return std::unexpected(ok.error());
    return ipc::write_end_of_stream(sink);
}

base::Result<std::vector<std::byte>> write_stream(const std::shared_ptr<const Schema>& schema,
                                                  std::span<const RecordBatch> batches) {
    ByteSink sink;
    if (auto ok = write_stream(sink, schema, batches); !ok) return std::unexpected(ok.error());
    return sink.take();
}

}  // namespace arrow
