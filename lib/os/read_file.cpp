#include "lib/os/read_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "lib/os/fd.h"

namespace os {

namespace {

IoError last_error() {
    std::error_code code(errno, std::generic_category());
    return IoError{code, code.message()};
}

}  // namespace

std::expected<std::string, IoError> read_whole_file(const std::filesystem::path& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return std::unexpected(last_error());
    std::string content;
    char buffer[16384];
    while (true) {
        ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(last_error());
        }
        if (got == 0) return content;
        content.append(buffer, static_cast<std::size_t>(got));
    }
}

}  // namespace os
