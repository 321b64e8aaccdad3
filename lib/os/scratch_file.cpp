/*
 * Keeps bytes in an unnamed temporary file and gives them back in three ways: in pieces to a
 * callback, through a stream buffer, or as a memory mapping. Appending writes at the object's own
 * size and the piecewise readers pass explicit offsets, so none of them depends on the
 * descriptor's shared position. A mapping covers the size at the time it is made, so the appending
 * has to come first.
 */
#include "lib/os/scratch_file.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace os {

namespace {

constexpr std::size_t piece_bytes = 65536;

// temp_directory_path fails when TMPDIR names no folder; /tmp is used then.
std::filesystem::path temporary_folder() {
    std::error_code error;
    std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    return error ? std::filesystem::path("/tmp") : folder;
}

// Where the file system has no files without names, a named one removed at once.
Fd named_and_removed(const std::filesystem::path& folder) {
    // mkostemp writes the chosen name over the X's, so this string is also the one to unlink.
    std::string name = (folder / ".kiv-scratch-XXXXXX").string();
    Fd file(::mkostemp(name.data(), O_CLOEXEC));
    if (file.valid()) ::unlink(name.c_str());
    return file;
}

ssize_t read_at(int fd, char* into, std::size_t size, std::uint64_t offset) {
    for (;;) {
        const ssize_t got = ::pread(fd, into, size, static_cast<off_t>(offset));
        if (got >= 0 || errno != EINTR) return got;
    }
}

}  // namespace

std::expected<ScratchFile, IoError> ScratchFile::create() {
    const std::filesystem::path folder = temporary_folder();
    Fd file(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600));
    // EISDIR comes from a kernel that doesn't know O_TMPFILE and sees a folder opened for writing.
    // Other errors, such as a missing permission, are reported without a second try.
    if (!file.valid() && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL))
        file = named_and_removed(folder);
    if (!file.valid()) return std::unexpected(last_io_error());
    return ScratchFile(std::move(file));
}

std::expected<void, IoError> ScratchFile::append(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::pwrite(file_.get(), bytes.data(), bytes.size(), static_cast<off_t>(size_));
        if (written < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(last_io_error());
        }
        // A write may take only a part of the bytes. The size moves with it, so after a later
        // error it still counts what is in the file.
        size_ += static_cast<std::uint64_t>(written);
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

std::expected<void, IoError> ScratchFile::clear() {
    if (::ftruncate(file_.get(), 0) != 0) return std::unexpected(last_io_error());
    size_ = 0;
    return {};
}

std::expected<void, IoError> ScratchFile::read(const std::function<bool(std::string_view)>& take) const {
    std::string piece(piece_bytes, '\0');
    for (std::uint64_t offset = 0; offset < size_;) {
        const ssize_t got = read_at(file_.get(), piece.data(), piece.size(), offset);
        if (got < 0) return std::unexpected(last_io_error());
        // Shorter than written: someone else cut the file.
        if (got == 0) return std::unexpected(io_error(std::make_error_code(std::errc::io_error)));
        offset += static_cast<std::uint64_t>(got);
        if (!take(std::string_view(piece.data(), static_cast<std::size_t>(got)))) return {};
    }
    return {};
}

ScratchInput::int_type ScratchInput::underflow() {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    const ssize_t got = read_at(file_.descriptor(), buffer_, sizeof buffer_, offset_);
    if (got <= 0) return traits_type::eof();
    offset_ += static_cast<std::uint64_t>(got);
    setg(buffer_, buffer_, buffer_ + got);
    return traits_type::to_int_type(*gptr());
}

std::expected<MappedScratch, IoError> MappedScratch::map(const ScratchFile& file) {
    const std::size_t size = static_cast<std::size_t>(file.size());
    // mmap refuses a length of 0, so an empty file gives a null mapping, which the destructor
    // skips.
    if (size == 0) return MappedScratch(nullptr, 0);
    void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file.descriptor(), 0);
    if (data == MAP_FAILED) return std::unexpected(last_io_error());
    return MappedScratch(static_cast<const char*>(data), size);
}

// The source is left null, so that only one object unmaps the pages.
MappedScratch::MappedScratch(MappedScratch&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedScratch::~MappedScratch() {
    if (data_) ::munmap(const_cast<char*>(data_), size_);
}

}  // namespace os
