#pragma once
// Decompression of the buffers of compressed record batch bodies (LZ4 frame and Zstandard).
// Internal to the IPC readers; the writers never compress.

#include "lib/arrow/buffer.h"
#include "lib/arrow/format/message_generated.h"
#include "lib/base/result.h"

#include <span>

namespace arrow::ipc {

// Expands `compressed` into exactly `size` bytes, or fails when it holds anything else.
base::Result<Buffer> decompress(fb::CompressionType codec, std::span<const std::byte> compressed,
                                size_t size);

}  // namespace arrow::ipc
