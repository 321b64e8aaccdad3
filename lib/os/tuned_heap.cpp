// Linked into a program, this tunes its heap before main runs, so that kiv and the benchmarks
// that time kiv's work allocate alike whatever their entry points look like.
#include "lib/os/heap.h"

namespace {

[[gnu::constructor]] void tune_heap_at_start() { os::tune_heap(); }

}  // namespace
