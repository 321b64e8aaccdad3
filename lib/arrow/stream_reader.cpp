/*
 * Turns stream bytes, arriving in pieces of any size, into a schema and a queue of record batches.
 * Both consume overloads pass their bytes to decode, which handles as many complete messages as it
 * finds and reports how far it got; the unused tail waits in pending_ for the next call. Decoded
 * batches queue in batches_ until next_batch takes them. The first error is kept in error_ and
 * returned by every later consume or finish.
 */
#include "lib/arrow/stream_reader.h"

#include "lib/arrow/decoder.h"
#include "lib/arrow/message_io.h"

namespace arrow {

// The constructor, destructor and moves are defined here because the header only forward-declares
// ipc::Decoder, and unique_ptr needs the complete type to delete it.
StreamReader::StreamReader(ReadOptions options) : decoder_(std::make_unique<ipc::Decoder>(options)) {}
StreamReader::~StreamReader() = default;
StreamReader::StreamReader(StreamReader&&) noexcept = default;
StreamReader& StreamReader::operator=(StreamReader&&) noexcept = default;

const std::shared_ptr<const Schema>& StreamReader::schema() const { return decoder_->schema(); }

std::optional<RecordBatch> StreamReader::next_batch() {
    if (batches_.empty()) return std::nullopt;
    RecordBatch batch = std::move(batches_.front());
    batches_.pop_front();
    return batch;
}

// Drops the unread bytes but leaves batches_ alone, so batches decoded before the error can still
// be taken.
base::Result<void> StreamReader::fail(base::Error error) {
    error_ = error;
    pending_.clear();
    return std::unexpected(std::move(error));
}

// Returns how many leading bytes were used up. When `shared` is given it must hold the same bytes
// as `bytes`, since the body offsets found in one are used to slice the other.
base::Result<size_t> StreamReader::decode(std::span<const std::byte> bytes, const Buffer* shared) {
    size_t offset = 0;
    while (offset < bytes.size()) {
        // Checked only while bytes remain, so input that stops exactly at the marker is accepted
        // and one byte more fails, in this call or a later one.
        if (ended_) return base::fail("data follows the end-of-stream marker");
        auto parsed = ipc::parse_message(bytes, offset);
        if (!parsed) return std::unexpected(parsed.error());
        // An incomplete message leaves offset at its start, so it is parsed again from the
        // beginning once more bytes have come.
        if (parsed->state == ipc::ParseState::NeedMore) break;
        offset = parsed->end;
        if (parsed->state == ipc::ParseState::EndOfStream) {
            ended_ = true;
            continue;
        }
        const ipc::Message& message = parsed->message;
        const fb::Message& metadata = *message.metadata;
        // Without a shared buffer the body must be copied: the caller may reuse its memory, and
        // pending_ is erased right after decoding, while the queued batches live on.
        Buffer body = shared ? shared->slice(message.body_offset, message.body_length)
                             : Buffer::copy_of(bytes.subspan(message.body_offset, message.body_length));
        switch (metadata.header_type()) {
            case fb::MessageHeader::Schema: {
                if (decoder_->schema()) return base::fail("the stream has a second schema message");
                if (metadata.header_as_Schema() == nullptr)
                    return base::fail("a schema message has no schema");
                if (auto ok = decoder_->read_schema(*metadata.header_as_Schema()); !ok)
                    return std::unexpected(ok.error());
                break;
            }
            case fb::MessageHeader::DictionaryBatch: {
                if (!decoder_->schema()) return base::fail("a dictionary batch comes before the schema");
                if (auto ok = decoder_->read_dictionary(metadata, body, true); !ok)
                    return std::unexpected(ok.error());
                break;
            }
            case fb::MessageHeader::RecordBatch: {
                if (!decoder_->schema()) return base::fail("a record batch comes before the schema");
                auto batch = decoder_->read_batch(metadata, body);
                if (!batch) return std::unexpected(batch.error());
                batches_.push_back(std::move(*batch));
                break;
            }
            default:
                return base::fail(
                    "the stream holds a message that is not a schema, dictionary or record batch");
        }
    }
    return offset;
}

base::Result<void> StreamReader::consume(std::span<const std::byte> bytes) {
    if (error_) return std::unexpected(*error_);
    // A message begun earlier needs contiguous bytes, so the new ones are joined to the old. With
    // 20 bytes pending and 100 arriving, an 80-byte message uses 80 of the 120 and 40 stay
    // pending.
    if (!pending_.empty()) {
        pending_.insert(pending_.end(), bytes.begin(), bytes.end());
        auto used = decode(pending_, nullptr);
        if (!used) return fail(used.error());
        pending_.erase(pending_.begin(), pending_.begin() + *used);
        return {};
    }
    auto used = decode(bytes, nullptr);
    if (!used) return fail(used.error());
    pending_.assign(bytes.begin() + *used, bytes.end());
    return {};
}

base::Result<void> StreamReader::consume(Buffer bytes) {
    if (error_) return std::unexpected(*error_);
    // Leftover bytes lie outside this buffer, so a message spanning both can't be a slice of it;
    // the whole call takes the copying path instead.
    if (!pending_.empty()) return consume(bytes.bytes());
    auto used = decode(bytes.bytes(), &bytes);
    if (!used) return fail(used.error());
    pending_.assign(bytes.bytes().begin() + *used, bytes.bytes().end());
    return {};
}

// The end-of-stream marker isn't required: a stream that stops between messages passes as long as
// its schema was read.
base::Result<void> StreamReader::finish() {
    if (error_) return std::unexpected(*error_);
    if (!pending_.empty()) return fail(base::Error{"the stream ends inside a message"});
    if (!decoder_->schema()) return fail(base::Error{"the stream has no schema"});
    return {};
}

namespace {

template <typename Input>
base::Result<Stream> read_whole(Input bytes, ReadOptions options) {
    StreamReader reader(options);
    if (auto ok = reader.consume(std::move(bytes)); !ok) return std::unexpected(ok.error());
    if (auto ok = reader.finish(); !ok) return std::unexpected(ok.error());
    Stream stream;
    stream.schema = reader.schema();
    while (auto batch = reader.next_batch()) stream.batches.push_back(std::move(*batch));
    return stream;
}

}  // namespace

base::Result<Stream> read_stream(std::span<const std::byte> bytes, ReadOptions options) {
    return read_whole(bytes, options);
}

base::Result<Stream> read_stream(Buffer bytes, ReadOptions options) {
    return read_whole(std::move(bytes), options);
}

}  // namespace arrow
