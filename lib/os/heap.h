#pragma once
// How the C library's allocator is tuned for kiv's two kinds of work.

namespace os {

// Tunes glibc's allocator; does nothing on other C libraries.
// - Keeps freed blocks of up to 32 MiB, and up to 64 MiB free at the heap's top, in the process
//   instead of giving them back to the system at once. A program that frees and allocates blocks
//   of a few MiB over and over (one per batch of rows) then reuses pages it already has, where it
//   would otherwise fault fresh zeroed pages in for every block.
// - Turns the fast bins off. A project's load frees hundreds of thousands of small objects between
//   larger allocations, and every larger allocation first merged the fast bins' chunks back into
//   the heap: a tenth of the load went to that. The per-thread cache still serves small blocks.
void tune_heap();

}  // namespace os
