/*
 * Reads length-prefixed frames from a BufferedReader and writes them through a BufferedWriter.
 * Reading takes two steps on the same reader: read_frame_header checks the length, then
 * read_frame_body must follow while the reader stands at the first body byte. The body lands in a
 * FrameMemory block; an `A` body is passed on as that buffer, a `J` body is parsed into Json. Both
 * writers send the five header bytes, then the body, and flush.
 */
#include "kiv-protocol/src/wire/frames.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "kiv-protocol/src/wire/frame_memory.h"
#include "kiv-protocol/src/wire/sql_envelope.h"

namespace kiv {

namespace {

constexpr std::size_t max_json_depth = 128;
// Memory for a frame grows as its bytes arrive, so a bogus length costs at most the first chunk
// up front. The chunk holds a typical Arrow frame of a result whole: each growth step copies,
// which cost a third of the frame path's throughput at 1 MiB.
constexpr std::size_t first_body_chunk = 4 << 20;

FrameError invalid(std::string message) { return {FrameError::Kind::Invalid, std::move(message), false}; }
FrameError cut_short(std::string message) { return {FrameError::Kind::Invalid, std::move(message), true}; }
FrameError cut_short(std::uint32_t length) {
    return cut_short(fmt::format("stream ended inside a {}-byte frame", length));
}

// The deepest nesting of arrays and objects in the text, outside strings.
bool nesting_within_limit(std::string_view text) {
    std::size_t depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (in_string) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
            continue;
        }
        if (c == '"')
            in_string = true;
        else if (c == '[' || c == '{') {
            // Level 128 still passes and level 129 fails.
            if (++depth > max_json_depth) return false;
        } else if ((c == ']' || c == '}') && depth > 0)
            --depth;
    }
    return true;
}

std::string without_exception_prefix(std::string text) {
    // The library's messages start like "[json.exception.parse_error.101] parse error"; only the
    // part after the first "] " is kept.
    if (text.starts_with("[json.exception.")) {
        auto end = text.find("] ");
        if (end != std::string::npos) text.erase(0, end + 2);
    }
    return text;
}

}  // namespace

base::Result<Json> parse_json_body(std::span<const std::byte> body) {
    std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
    // A text that read_sql_envelope takes returns here; the checks below apply to the rest.
    if (auto envelope = read_sql_envelope(text)) return std::move(*envelope);
    // The JSON library would skip a leading byte order mark without complaint, so it has to be
    // refused before parsing.
    if (text.starts_with("\xEF\xBB\xBF"))
        return base::fail("invalid JSON: a byte order mark is not allowed before the value");
    if (!nesting_within_limit(text))
        return base::fail(fmt::format("invalid JSON: nesting deeper than {} levels", max_json_depth));
    try {
        return Json::parse(text);
    } catch (const Json::exception& error) {
        return base::fail("invalid JSON: " + without_exception_prefix(error.what()));
    }
}

std::expected<FrameHeader, FrameError> read_frame_header(BufferedReader& reader) {
    std::array<std::byte, 4> header{};
    // The first byte is read alone to tell a stream that ends between frames, which is End, from
    // one that stops inside a header.
    auto first = reader.read_some(std::span(header).first(1));
    if (!first) return std::unexpected(FrameError{FrameError::Kind::Io, first.error().message, false});
    if (*first == 0) return std::unexpected(FrameError{FrameError::Kind::End, {}, false});
    auto rest = reader.read_exact(std::span(header).subspan(1));
    // From here on a failed read and an early end both count as cut short.
    if (!rest || !*rest) return std::unexpected(cut_short("stream ended inside a frame header"));

    // Most significant byte first: 00 00 01 02 gives 258.
    std::uint32_t length = (std::to_integer<std::uint32_t>(header[0]) << 24) |
                           (std::to_integer<std::uint32_t>(header[1]) << 16) |
                           (std::to_integer<std::uint32_t>(header[2]) << 8) |
                           std::to_integer<std::uint32_t>(header[3]);
    // The length counts the type byte, so 0 can't occur in a valid frame and 1 means an empty
    // body. This check also keeps `length - 1` in read_frame_body from wrapping around.
    if (length == 0 || length > max_frame_length)
        return std::unexpected(invalid(fmt::format("frame length {} is out of range", length)));

    std::array<std::byte, 1> type_byte{};
    auto got_type = reader.read_exact(type_byte);
    if (!got_type || !*got_type) return std::unexpected(cut_short(length));
    return FrameHeader{length, type_byte[0]};
}

ReadOutcome read_frame_body(BufferedReader& reader, const FrameHeader& header) {
    FrameMemory memory;
    std::size_t body_length = header.length - 1;
    std::size_t filled = 0;
    while (filled < body_length) {
        // Starts with 4 MiB and then doubles, capped at the body's size: a 10 MiB body is read up
        // to 4, 8 and then 10 MiB. The next step is taken only after the previous one has arrived
        // in full.
        std::size_t target = std::min(body_length, std::max(first_body_chunk, filled * 2));
        memory.grow(target, filled);
        auto complete = reader.read_exact(std::span(memory.data() + filled, target - filled));
        if (!complete || !*complete) return std::unexpected(cut_short(header.length));
        filled = target;
    }
    // The block may be larger than the body, so the buffer is given the exact length.
    arrow::Buffer body = std::move(memory).finish(body_length);

    auto type = std::to_integer<unsigned char>(header.type);
    if (type == 'A') return IncomingFrame{ArrowBytes{std::move(body)}};
    if (type == 'J') {
        auto json = parse_json_body(body.bytes());
        if (!json) return std::unexpected(invalid(json.error().message));
        return IncomingFrame{std::move(*json)};
    }
    // The body has been consumed by now, so even after this error the reader stands at the next
    // frame.
    return std::unexpected(invalid(fmt::format("unknown frame type byte 0x{:02x}", type)));
}

ReadOutcome read_frame(BufferedReader& reader) {
    auto header = read_frame_header(reader);
    if (!header) return std::unexpected(std::move(header.error()));
    return read_frame_body(reader, *header);
}

std::array<std::byte, 5> frame_header(std::uint32_t length, std::byte type) {
    // Each cast keeps the low eight bits of the shifted length, so 258 becomes 00 00 01 02.
    return {std::byte(length >> 24), std::byte(length >> 16), std::byte(length >> 8), std::byte(length),
            type};
}

base::Result<void> write_frame(BufferedWriter& writer, std::span<const std::byte> payload) {
    if (payload.empty()) return base::fail("a frame needs its type byte");
    // The payload already includes its type byte, so its size is the frame length and may equal
    // the limit.
    if (payload.size() > max_frame_length) return base::fail("frame too large");
    auto header = frame_header(static_cast<std::uint32_t>(payload.size()), payload.front());
    // The header carries the payload's first byte as the type, so the body below starts at the
    // second.
    if (auto written = writer.write(header); !written) return written;
    if (auto written = writer.write(payload.subspan(1)); !written) return written;
    return writer.flush();
}

// The header goes through the writer's buffer and a large stream straight to the pipe from
// where it lies: copying a batch's stream behind its type byte first cost as much as the pipe.
base::Result<void> write_arrow_frame(BufferedWriter& writer, std::span<const std::byte> stream) {
    // Here the type byte comes on top, so a stream of exactly the limit would make a frame one
    // byte too long.
    if (stream.size() >= max_frame_length) return base::fail("frame too large");
    auto header = frame_header(static_cast<std::uint32_t>(stream.size() + 1), std::byte{'A'});
    if (auto written = writer.write(header); !written) return written;
    if (auto written = writer.write(stream); !written) return written;
    return writer.flush();
}

}  // namespace kiv
