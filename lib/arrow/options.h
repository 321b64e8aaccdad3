#pragma once
// Limits the IPC readers apply to input from outside.

#include <cstdint>

namespace arrow {

struct ReadOptions {
    // How deeply types may nest (a list of structs of lists ...).
    int max_nesting_depth = 64;
    // The most bytes that the compressed buffers of one message may expand to.
    int64_t max_decompressed_bytes = int64_t{1} << 32;
};

}  // namespace arrow
