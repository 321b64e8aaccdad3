#pragma once
// Limits the IPC readers apply to input from outside.

#include <cstdint>
#include <limits>

namespace arrow {

// Whether validation looks at the bytes of texts. Only a reader of bytes this program wrote
// itself leaves them unchecked, and only when it reads no text but hands the data on to a
// process that checks it.
enum class Texts { checked, unchecked };

struct ReadOptions {
    // How deeply types may nest (a list of structs of lists ...).
    int max_nesting_depth = 64;
    // The most bytes that the compressed buffers of one message may expand to.
    int64_t max_decompressed_bytes = int64_t{1} << 32;
    // The most rows one batch may state. A batch without columns (or of Null columns) needs no
    // bytes for its rows, so its length alone would let a tiny input make consumers loop for
    // ever. The default is the row count that 32-bit Arrow implementations can hold.
    int64_t max_batch_rows = std::numeric_limits<int32_t>::max();
    Texts texts = Texts::checked;
};

}  // namespace arrow
