/*
 * Asks the system about a descriptor; a terminal that reports zero columns counts as having no
 * known width.
 */
#include "lib/term/terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace term {

bool is_terminal(int fd) { return ::isatty(fd) == 1; }

std::optional<int> terminal_width(int fd) {
    winsize size{};
    if (::ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return std::nullopt;
    return static_cast<int>(size.ws_col);
}

}  // namespace term
