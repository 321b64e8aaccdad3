#include "lib/os/read_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "lib/os/fd.h"

namespace os {

std::expected<FileBytes, IoError> read_file_bounded(const std::filesystem::path& path,
                                                    std::size_t max_bytes) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return std::unexpected(last_io_error());
    FileBytes file;
    std::string& text = file.bytes;
    std::size_t used = 0;
    // One byte past the bound tells a file of exactly `max_bytes` from a longer one.
    const std::size_t wanted = max_bytes == SIZE_MAX ? SIZE_MAX : max_bytes + 1;
    // A regular file is read into memory of its size (and a byte to see its end); others grow.
    struct stat status {};
    std::size_t regular_size = SIZE_MAX;  // unknown: not a regular file
    if (::fstat(fd.get(), &status) == 0 && S_ISREG(status.st_mode)) {
        regular_size = static_cast<std::size_t>(status.st_size);
        text.resize(std::min(wanted, regular_size + 1));
    }
    // Grown only once full, so that a file read at its size keeps memory of its size.
    while (used < wanted) {
        if (used == text.size()) text.resize(std::min(wanted, text.size() + 16384 + text.size() / 2));
        const std::size_t asked = text.size() - used;
        const ssize_t got = ::read(fd.get(), text.data() + used, asked);
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(last_io_error());
        }
        if (got == 0) break;
        used += static_cast<std::size_t>(got);
        // A regular file that gave less than asked, having given its whole size, is at its end:
        // a project's thousands of small files are then read without a read that finds nothing.
        if (static_cast<std::size_t>(got) < asked && used == regular_size) break;
    }
    if (used > max_bytes) {
        used = max_bytes;
        file.whole = false;
    }
    text.resize(used);
    return file;
}

std::expected<std::string, IoError> read_whole_file(const std::filesystem::path& path) {
    auto file = read_file_bounded(path, SIZE_MAX);
    if (!file) return std::unexpected(file.error());
    return std::move(file->bytes);
}

}  // namespace os
