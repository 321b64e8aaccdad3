#pragma once
// Frames: a 4-byte big-endian length (1 ..= 1 GiB, the type byte included), a type byte
// (`J` for one JSON document, `A` for one Arrow IPC stream) and the body.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "kiv-protocol/src/wire/buffered_io.h"
#include "lib/arrow/buffer.h"
#include "lib/base/result.h"

namespace kiv {

using Json = nlohmann::ordered_json;

inline constexpr std::uint32_t max_frame_length = 0x40000000;

// The body of an `A` frame, as it was read: the Arrow reader decodes it in place.
struct ArrowBytes {
    arrow::Buffer bytes;
};

// One frame read successfully.
using IncomingFrame = std::variant<Json, ArrowBytes>;

struct FrameError {
    enum class Kind { End, Io, Invalid };
    Kind kind = Kind::End;
    std::string message;  // the I/O error's text, or why the frame is invalid
    // Invalid because the stream ended inside a frame: the writer may have died half-way.
    bool cut_short = false;
};

using ReadOutcome = std::expected<IncomingFrame, FrameError>;

ReadOutcome read_frame(BufferedReader& reader);

// The same in two steps, so a reader can decide, knowing what comes, before it takes the body.
struct FrameHeader {
    std::uint32_t length = 0;  // the type byte included
    std::byte type{};
};
std::expected<FrameHeader, FrameError> read_frame_header(BufferedReader& reader);
ReadOutcome read_frame_body(BufferedReader& reader, const FrameHeader& header);

// A `J` body: one JSON value with only JSON white space after it, nested at most 128 deep; a
// repeated object key keeps its last value at the first key's place.
base::Result<Json> parse_json_body(std::span<const std::byte> body);

// The five bytes before a frame's body: its length (the type byte included) and the type byte.
std::array<std::byte, 5> frame_header(std::uint32_t length, std::byte type);

// Writes one frame of the payload (type byte and body) and flushes it.
base::Result<void> write_frame(BufferedWriter& writer, std::span<const std::byte> payload);
base::Result<void> write_arrow_frame(BufferedWriter& writer, std::span<const std::byte> stream);

}  // namespace kiv
