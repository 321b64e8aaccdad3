/*
 * Creates a file at a name it has freed first, fills it and removes it again unless finish
 * succeeds. The stored path decides this: finish and a move clear it, and the destructor unlinks
 * whatever path is left. Both free functions run create, write and finish in that order, so an
 * early return on an error drops the partial file.
 */
#include "lib/os/fresh_file.h"

#include <cerrno>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace os {

std::expected<FreshFile, IoError> FreshFile::create(const std::filesystem::path& path, mode_t mode) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return std::unexpected(last_io_error());
    Fd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!file.valid()) return std::unexpected(last_io_error());
    FreshFile fresh(path, std::move(file));
    // The umask cuts what open was given: 0777 under umask 022 gives 0755 until this call. The
    // object already exists, so a failure here removes the file.
    if (::fchmod(fresh.file_.get(), mode) != 0) return std::unexpected(last_io_error());
    return fresh;
}

FreshFile::FreshFile(FreshFile&& other) noexcept
    : path_(std::exchange(other.path_, {})), file_(std::move(other.file_)) {}

FreshFile::~FreshFile() {
    file_.close();
    if (!path_.empty()) ::unlink(path_.c_str());
}

std::expected<void, IoError> FreshFile::write(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(file_.get(), bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(last_io_error());
        }
        // A write may take fewer bytes than asked; the rest goes in the next round.
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

std::expected<void, IoError> FreshFile::finish() {
    if (::fsync(file_.get()) != 0) return std::unexpected(last_io_error());
    // Released first, so the destructor can't close the same descriptor again.
    if (::close(file_.release()) != 0) return std::unexpected(last_io_error());
    path_.clear();
    return {};
}

base::Result<void> write_fresh_file(const std::filesystem::path& path, std::string_view content,
                                    mode_t mode) {
    auto file = FreshFile::create(path, mode);
    if (!file) return base::fail(file.error().message);
    if (auto written = file->write(content); !written) return base::fail(written.error().message);
    if (auto finished = file->finish(); !finished) return base::fail(finished.error().message);
    return {};
}

std::expected<void, IoError> copy_to_fresh_file(const ScratchFile& content, const std::filesystem::path& path,
                                                mode_t mode) {
    auto file = FreshFile::create(path, mode);
    if (!file) return std::unexpected(file.error());
    // The callback returns only a bool, so the write's error is kept here.
    std::optional<IoError> failed;
    auto read = content.read([&](std::string_view piece) {
        if (auto written = file->write(piece); !written) failed = written.error();
        return !failed;
    });
    if (!read) return std::unexpected(read.error());
    if (failed) return std::unexpected(*failed);
    return file->finish();
}

}  // namespace os
