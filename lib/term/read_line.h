#pragma once
// One answer line from a descriptor, read a byte at a time so nothing after the line is taken
// from a stream that others read later.

#include <optional>
#include <string>

#include "lib/base/result.h"

namespace term {

// The line without its "\n"; none at end of input before any byte; the system's text on a read
// error. A last line without "\n" counts as a line.
base::Result<std::optional<std::string>> read_line(int fd);

}  // namespace term
