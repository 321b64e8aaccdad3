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

// The same, with the terminal's echo off while the line is typed when the descriptor is a
// terminal (the line break still shows), so that a typed secret never appears on screen. The
// terminal's settings are restored before it returns.
base::Result<std::optional<std::string>> read_line_unechoed(int fd);

}  // namespace term
