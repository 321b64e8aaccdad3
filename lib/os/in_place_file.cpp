#include "lib/os/in_place_file.h"

#include <array>
#include <cerrno>
#include <span>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace os {

namespace {

// O_NOFOLLOW fails at a symbolic link (ELOOP); a socket can't be opened (ENXIO).
bool not_a_plain_file(int error) { return error == ELOOP || error == ENXIO || error == EISDIR; }

// A regular file whose only name is this one: writing into it changes no other file.
bool plain_file(int fd) {
    struct stat status {};
    return ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_nlink == 1;
}

std::expected<void, IoError> replace(const std::filesystem::path& path, std::string_view content) {
    return write_atomic(path, content, FileMode::regular, Durability::recomputable);
}

}  // namespace

bool holds_exactly(int fd, std::string_view content) {
    std::array<char, 64 * 1024> piece;
    for (;;) {
        auto read = read_some(fd, std::as_writable_bytes(std::span(piece)));
        if (!read) return false;
        if (*read == 0) return content.empty();
        std::string_view got(piece.data(), *read);
        if (!content.starts_with(got)) return false;
        content.remove_prefix(got.size());
    }
}

std::expected<std::optional<Fd>, IoError> open_plain_file(const std::filesystem::path& path, int flags) {
    // Not blocking: opening a fifo for writing returns at once (or fails), and it is then passed over.
    Fd fd(::open(path.c_str(), flags | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666));
    if (!fd.valid()) {
        if (not_a_plain_file(errno)) return std::nullopt;
        return std::unexpected(last_io_error());
    }
    if (!plain_file(fd.get())) return std::nullopt;
    return fd;
}

std::expected<Fd, IoError> open_emptied_in_place(const std::filesystem::path& path) {
    auto opened = open_plain_file(path, O_WRONLY);
    if (!opened) return std::unexpected(opened.error());
    if (*opened) {
        // Emptied only now that it is known to be no other file's content too.
        if (::ftruncate((*opened)->get(), 0) != 0) return std::unexpected(last_io_error());
        return std::move(**opened);
    }
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return std::unexpected(last_io_error());
    Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!fd.valid()) return std::unexpected(last_io_error());
    return fd;
}

std::expected<void, IoError> rewrite_in_place(const std::filesystem::path& path, std::string_view content) {
    auto opened = open_plain_file(path, O_RDWR);
    if (!opened) return std::unexpected(opened.error());
    if (!*opened) return replace(path, content);
    const Fd& fd = **opened;
    if (holds_exactly(fd.get(), content)) return {};
    if (::lseek(fd.get(), 0, SEEK_SET) != 0) return std::unexpected(last_io_error());
    if (auto wrote = write_all(fd.get(), std::as_bytes(std::span(content))); !wrote)
        return std::unexpected(IoError{std::make_error_code(std::errc::io_error), wrote.error().message});
    if (::ftruncate(fd.get(), static_cast<off_t>(content.size())) != 0)
        return std::unexpected(last_io_error());
    return {};
}

}  // namespace os
