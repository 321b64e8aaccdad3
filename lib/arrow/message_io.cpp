/*
 * Frames and unframes single IPC messages. Reading looks at the prefix, copies the metadata into
 * aligned storage, verifies it and then locates the body without copying it; input that stops
 * short is reported as a state and not as an error, so a caller can come back with more bytes.
 * Writing does the reverse and reports where the message landed, which the file footer needs. Both
 * sides hold the length in the prefix to a signed 32-bit range.
 */
#include "lib/arrow/message_io.h"

#include <flatbuffers/flatbuffers.h>

#include <cstring>
#include <string>

namespace arrow::ipc {

namespace {

// Can't be mistaken for an old-style length, since lengths above 0x7FFFFFFF are refused.
constexpr uint32_t continuation = 0xFFFFFFFF;

// Copies the bytes because `offset` need not be aligned. The caller makes sure that 4 bytes are
// there.
uint32_t read_u32(std::span<const std::byte> bytes, size_t offset) {
    uint32_t value;
    std::memcpy(&value, bytes.data() + offset, 4);
    return value;
}

}  // namespace

// The result points into `flatbuffer`, so those bytes must outlive it.
base::Result<const fb::Message*> verify_message(std::span<const uint8_t> flatbuffer) {
    flatbuffers::Verifier::Options options;
    // A nested type is a chain of Field tables below the Message and Schema tables, so this leaves
    // room above the default nesting limit of 64 types.
    options.max_depth = 128;
    flatbuffers::Verifier verifier(flatbuffer.data(), flatbuffer.size(), options);
    if (!verifier.VerifyBuffer<fb::Message>(nullptr))
        return base::fail("a message's metadata is not a valid flatbuffer");
    const fb::Message* message = flatbuffers::GetRoot<fb::Message>(flatbuffer.data());
    auto version = message->version();
    if (version != fb::MetadataVersion::V4 && version != fb::MetadataVersion::V5)
        return base::fail("metadata version " + std::to_string(static_cast<int>(version) + 1) +
                          " is not supported");
    return message;
}

// `offset` must not lie past the end, or the subtraction below wraps around. With a marker, a
// length of 248 and a body of 128 bytes at offset 0, the body starts at 256 and the message ends
// at 384. On NeedMore the message may be partly filled and must not be used.
base::Result<Parsed> parse_message(std::span<const std::byte> bytes, size_t offset) {
    Parsed parsed;
    size_t available = bytes.size() - offset;
    if (available < 4) return parsed;
    uint32_t first = read_u32(bytes, offset);
    size_t prefix = 4;
    uint32_t length = first;
    // Streams from before the continuation marker start with the length itself.
    if (first == continuation) {
        if (available < 8) return parsed;
        length = read_u32(bytes, offset + 4);
        prefix = 8;
    }
    if (length == 0) {
        parsed.state = ParseState::EndOfStream;
        parsed.end = offset + prefix;
        return parsed;
    }
    if (length > 0x7FFFFFFF)
        return base::fail("a message states the metadata length " + std::to_string(length));
    if (available - prefix < length) return parsed;
    Message& message = parsed.message;
    // The words give the flatbuffer its alignment; the length is rounded up to whole words, so 13
    // bytes take 2.
    message.storage.resize((length + 7) / 8);
    std::memcpy(message.storage.data(), bytes.data() + offset + prefix, length);
    auto metadata = verify_message({reinterpret_cast<const uint8_t*>(message.storage.data()), length});
    if (!metadata) return std::unexpected(metadata.error());
    message.metadata = *metadata;
    int64_t body_length = message.metadata->body_length();
    size_t body_offset = offset + prefix + length;
    // A negative length must be caught before the cast below, which would turn it into a huge one.
    if (body_length < 0) return base::fail("a message states a negative body length");
    if (static_cast<uint64_t>(body_length) > bytes.size() - body_offset) return parsed;
    message.body_offset = body_offset;
    message.body_length = static_cast<size_t>(body_length);
    message.end = body_offset + message.body_length;
    parsed.state = ParseState::Message;
    parsed.end = message.end;
    return parsed;
}

base::Result<WrittenBlock> write_message(OutputSink& sink, std::span<const uint8_t> flatbuffer,
                                         std::span<const std::span<const std::byte>> body_parts) {
    static const std::byte zeros[alignment] = {};
    WrittenBlock block;
    block.offset = sink.position();
    // The stated length covers the padding, so that prefix and metadata together fill whole
    // 64-byte units. A flatbuffer of 200 bytes gives 208 with the prefix, padded to 256, so 248 is
    // stated and 48 zeros follow.
    int64_t metadata_size = padded(8 + static_cast<int64_t>(flatbuffer.size())) - 8;
    if (metadata_size > 0x7FFFFFFF) return base::fail("a message's metadata is too large");
    // The flatbuffer must state this same sum as its body length, because `parse_message` finds
    // the end of the body from it.
    for (auto part : body_parts) block.body_length += padded(part.size());
    sink.expect(message_size(flatbuffer.size(), block.body_length));
    uint32_t prefix[2] = {continuation, static_cast<uint32_t>(metadata_size)};
    auto write = [&](const void* data, size_t size) {
        return sink.write({static_cast<const std::byte*>(data), size});
    };
    if (auto ok = write(prefix, 8); !ok) return std::unexpected(ok.error());
    if (auto ok = write(flatbuffer.data(), flatbuffer.size()); !ok) return std::unexpected(ok.error());
    if (auto ok = write(zeros, metadata_size - flatbuffer.size()); !ok) return std::unexpected(ok.error());
    for (auto part : body_parts) {
        if (auto ok = write(part.data(), part.size()); !ok) return std::unexpected(ok.error());
        // Padding is at most 63 bytes, so the array of zeros is long enough. An empty part adds
        // nothing.
        if (auto ok = write(zeros, padded(part.size()) - part.size()); !ok)
            return std::unexpected(ok.error());
    }
    // Counts the 8 bytes of the prefix too, so offset plus this length is where the body starts.
    block.metadata_length = static_cast<int32_t>(8 + metadata_size);
    return block;
}

// A zero length after the marker, which `parse_message` takes as EndOfStream.
base::Result<void> write_end_of_stream(OutputSink& sink) {
    uint32_t marker[2] = {continuation, 0};
    return sink.write({reinterpret_cast<const std::byte*>(marker), 8});
}

}  // namespace arrow::ipc
