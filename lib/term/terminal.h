#pragma once
// Terminal detection and size.

#include <optional>

namespace term {

bool is_terminal(int fd);
// Columns of the terminal behind the descriptor; none when it is no terminal.
std::optional<int> terminal_width(int fd);

}  // namespace term
