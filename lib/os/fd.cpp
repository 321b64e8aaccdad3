/*
 * Gives a descriptor a single owner that closes it, and wraps read, write and pipe creation so
 * that failures come back as error text and interrupted reads and writes are retried.
 */
#include "lib/os/fd.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace os {

Fd& Fd::operator=(Fd&& other) noexcept {
    if (this != &other) {
        // Closes the descriptor held so far, which would otherwise leak. The self-assignment test
        // keeps this from closing the very one being moved.
        close();
        fd_ = other.release();
    }
    return *this;
}

int Fd::release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
}

void Fd::close() {
    if (fd_ >= 0) ::close(fd_);
    // Makes a second close, or the destructor after it, do nothing, so a reused number is not
    // closed by mistake.
    fd_ = -1;
}

std::string error_text(int error_number) {
    char buffer[256];
    return std::string(strerror_r(error_number, buffer, sizeof buffer));
}

base::Result<std::size_t> read_some(int fd, std::span<std::byte> into) {
    for (;;) {
        ssize_t n = ::read(fd, into.data(), into.size());
        // An empty `into` can also give 0, which looks like the end of the stream.
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return base::fail(error_text(errno));
    }
}

base::Result<void> write_all(int fd, std::span<const std::byte> bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return base::fail(error_text(errno));
        }
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return {};
}

base::Result<Pipe> make_pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return base::fail(error_text(errno));
    return Pipe{Fd(fds[0]), Fd(fds[1])};
}

void widen_pipe(int fd, std::size_t bytes) {
#if defined(F_SETPIPE_SZ)
    (void)::fcntl(fd, F_SETPIPE_SZ, static_cast<int>(bytes));
#else
    (void)fd;
    (void)bytes;
#endif
}

}  // namespace os
