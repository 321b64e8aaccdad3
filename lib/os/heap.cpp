#include "lib/os/heap.h"

// Any C library header says which C library this is.
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace os {

void tune_heap() {
#if defined(__GLIBC__)
    // Fixed values also end glibc's own threshold adjustment, which starts at 128 KiB.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    mallopt(M_MXFAST, 0);
#endif
}

}  // namespace os
