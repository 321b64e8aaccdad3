/*
 * Expands one compressed buffer into a block of the size its caller states. The block is allocated
 * first, the chosen codec writes straight into it, and the result counts only if the codec filled
 * it exactly. On failure the block is released and the codec's message is returned.
 */
#include "lib/arrow/compression.h"

#include <lz4frame.h>
#include <zstd.h>

#include <memory>

namespace arrow::ipc {

namespace {

base::Result<void> lz4_frame(std::span<const std::byte> in, std::byte* out, size_t size) {
    LZ4F_dctx* context = nullptr;
    if (LZ4F_isError(LZ4F_createDecompressionContext(&context, LZ4F_VERSION)))
        return base::fail("can't start LZ4 decompression");
    std::unique_ptr<LZ4F_dctx, decltype(&LZ4F_freeDecompressionContext)> owner(context,
                                                                               LZ4F_freeDecompressionContext);
    size_t read = 0, written = 0;
    while (true) {
        // Both sizes go in as the room available and come back as the bytes consumed and produced,
        // so they are set anew in each round.
        size_t in_size = in.size() - read, out_size = size - written;
        size_t hint = LZ4F_decompress(context, out + written, &out_size, in.data() + read, &in_size, nullptr);
        if (LZ4F_isError(hint)) return base::fail(std::string("bad LZ4 data: ") + LZ4F_getErrorName(hint));
        read += in_size;
        written += out_size;
        // A hint of 0 means that the frame is complete; other values only suggest how much input
        // to give next.
        if (hint == 0) break;
        // No progress either way means that the input has run out or the output is full, and
        // without this exit the loop would not end.
        if (in_size == 0 && out_size == 0)
            return base::fail("LZ4 data ends early or expands beyond its stated size");
    }
    // A frame that yields 80 bytes for a stated 100 fails here, and so do bytes left over after
    // the frame.
    if (written != size || read != in.size()) return base::fail("LZ4 data doesn't expand to its stated size");
    return {};
}

base::Result<void> zstd(std::span<const std::byte> in, std::byte* out, size_t size) {
    // Output larger than `size` comes back as an error code; output that is too short is caught by
    // the comparison below.
    size_t written = ZSTD_decompress(out, size, in.data(), in.size());
    if (ZSTD_isError(written))
        return base::fail(std::string("bad Zstandard data: ") + ZSTD_getErrorName(written));
    if (written != size) return base::fail("Zstandard data doesn't expand to its stated size");
    return {};
}

}  // namespace

base::Result<Buffer> decompress(fb::CompressionType codec, std::span<const std::byte> compressed,
                                size_t size) {
    std::byte* out = nullptr;
    Buffer buffer = Buffer::allocate(size, &out);
    base::Result<void> done;
    switch (codec) {
        case fb::CompressionType::LZ4_FRAME:
            done = lz4_frame(compressed, out, size);
            break;
        case fb::CompressionType::ZSTD:
            done = zstd(compressed, out, size);
            break;
        default:
            return base::fail("unknown compression codec " + std::to_string(static_cast<int>(codec)));
    }
    if (!done) return std::unexpected(done.error());
    return buffer;
}

}  // namespace arrow::ipc
