#include "lib/term/read_line.h"

#include <cerrno>
#include <system_error>

#include <unistd.h>

namespace term {

base::Result<std::optional<std::string>> read_line(int fd) {
    std::string line;
    bool any = false;
    for (;;) {
        char byte = 0;
        const ssize_t n = ::read(fd, &byte, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return base::fail(std::error_code(errno, std::generic_category()).message());
        if (n == 0) break;
        any = true;
        if (byte == '\n') break;
        line.push_back(byte);
    }
    if (!any) return std::optional<std::string>();
    return std::optional<std::string>(std::move(line));
}

}  // namespace term
