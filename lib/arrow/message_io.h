#pragma once
// The framing of IPC messages: continuation marker, metadata length, the Message flatbuffer
// padded to 64 bytes, then the body. Internal to the readers and writers.

#include "lib/arrow/buffer.h"
#include "lib/arrow/format/message_generated.h"
#include "lib/arrow/sink.h"
#include "lib/base/result.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace arrow::ipc {

inline constexpr size_t alignment = 64;
inline constexpr int64_t padded(int64_t size, int64_t to = alignment) { return (size + to - 1) / to * to; }
// The bytes a message takes: the continuation marker and length, the padded metadata, the body.
inline constexpr int64_t message_size(int64_t flatbuffer_size, int64_t body_size) {
    return padded(8 + flatbuffer_size) + body_size;
}
inline constexpr int64_t end_of_stream_size = 8;

// A message read from bytes: its verified metadata (held in aligned storage of its own) and
// where its body lies in the bytes it was read from.
struct Message {
    std::vector<uint64_t> storage;
    const fb::Message* metadata = nullptr;
    size_t body_offset = 0;
    size_t body_length = 0;
    size_t end = 0;  // the offset just after the body
};

enum class ParseState { Message, EndOfStream, NeedMore };

struct Parsed {
    ParseState state = ParseState::NeedMore;
    Message message;
    size_t end = 0;  // for EndOfStream: the offset after the marker
};

// Reads the message that starts at `offset`; NeedMore when the bytes end inside it.
base::Result<Parsed> parse_message(std::span<const std::byte> bytes, size_t offset);

// The metadata of a verified Message flatbuffer, checked for a supported version.
base::Result<const fb::Message*> verify_message(std::span<const uint8_t> flatbuffer);

struct WrittenBlock {
    int64_t offset = 0;
    int32_t metadata_length = 0;
    int64_t body_length = 0;
};

// Writes one message whose body is the given parts, each padded to 64 bytes.
base::Result<WrittenBlock> write_message(OutputSink& sink, std::span<const uint8_t> flatbuffer,
                                         std::span<const std::span<const std::byte>> body_parts);
base::Result<void> write_end_of_stream(OutputSink& sink);

}  // namespace arrow::ipc
