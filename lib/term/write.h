#pragma once
// Whole writes to a file descriptor: a line goes out in one piece under the stream's lock, so
// lines of different threads never interleave. A failed write (a closed pipe) is ignored.

#include <string_view>

namespace term {

// Writes everything it can; gives false when the stream refused (the rest is dropped).
bool write_all(int fd, std::string_view text);
// The text and "\n" under the lock of that descriptor's stream (1 and 2 have their own).
void write_line(int fd, std::string_view line);
// The text as it is, under the same lock.
void write_text(int fd, std::string_view text);

}  // namespace term
