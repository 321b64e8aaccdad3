#pragma once
// How the C library's allocator gives freed memory back to the system.

namespace os {

// Keeps freed blocks of up to 32 MiB, and up to 64 MiB free at the heap's top, in the process
// instead of giving them back to the system at once. A program that frees and allocates blocks of
// a few MiB over and over (one per batch of rows) then reuses pages it already has, where it
// would otherwise fault fresh zeroed pages in for every block. Does nothing on C libraries other
// than glibc.
void keep_freed_memory();

}  // namespace os
