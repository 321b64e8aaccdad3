#pragma once
// The end of the process when an invariant of the program itself is broken: the fixed text on
// standard error, then abort.

#include <cstdio>
#include <cstdlib>

namespace base {

[[noreturn]] inline void broken_invariant(const char* text) {
    std::fputs(text, stderr);
    std::fputc('\n', stderr);
    std::abort();
}

}  // namespace base
