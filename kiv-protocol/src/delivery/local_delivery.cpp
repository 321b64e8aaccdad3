#include "kiv-protocol/src/delivery/local_delivery.h"

#include <cerrno>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "lib/os/abandoned_temp_files.h"

namespace kiv {

namespace {

namespace fs = std::filesystem;

std::error_code last_error() { return {errno, std::generic_category()}; }

DeliveryStep create_parent_folders(std::string_view name) {
    fs::path folder = fs::path(name).parent_path();
    if (folder.empty()) return {};
    std::error_code error;
    fs::create_directories(folder, error);
    if (error)
        return std::unexpected(
            DeliveryError::failed(fmt::format("can't create {}: {}", folder.string(), error.message())));
    return {};
}

// Copies in the kernel what it can: the bytes don't pass through this process, and a file system
// with shared extents copies none at all. Returns false where the two files can't be copied so
// (another file system, an old kernel), with the file offsets past what was copied.
bool copy_in_kernel(int from, int to, std::error_code& error) {
    for (bool copied_any = false;;) {
        ssize_t copied = ::copy_file_range(from, nullptr, to, nullptr, std::size_t{1} << 30, 0);
        if (copied > 0) {
            copied_any = true;
            continue;
        }
        // Some file systems report no bytes at all for a file they can't copy so; the read
        // below then finds out whether the file really was empty.
        if (copied == 0) return copied_any;
        if (errno == EINTR) continue;
        if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP) return false;
        error = last_error();
        return true;
    }
}

// Copies every byte from one open file to another, retrying interrupted calls.
std::error_code copy_content(int from, int to) {
    std::error_code error;
    if (copy_in_kernel(from, to, error)) return error;
    char buffer[1 << 16];
    for (;;) {
        ssize_t got = ::read(from, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return last_error();
        if (got == 0) return {};
        for (ssize_t done = 0; done < got;) {
            ssize_t put = ::write(to, buffer + done, static_cast<std::size_t>(got - done));
            if (put < 0 && errno == EINTR) continue;
            if (put < 0) return last_error();
            done += put;
        }
    }
}

bool is_link(const std::string& path) {
    struct stat metadata {};
    return ::lstat(path.c_str(), &metadata) == 0 && S_ISLNK(metadata.st_mode);
}

// A regular file that has names besides this one: writing into it would change the file under
// each of them, wherever they are.
bool has_other_names(int fd) {
    struct stat metadata {};
    return ::fstat(fd, &metadata) == 0 && S_ISREG(metadata.st_mode) && metadata.st_nlink > 1;
}

// Empties a regular file opened for overwriting; anything else (a device the user named) is
// written as it is.
std::error_code truncate_regular(int fd) {
    struct stat metadata {};
    if (::fstat(fd, &metadata) != 0) return last_error();
    if (S_ISREG(metadata.st_mode) && ::ftruncate(fd, 0) != 0) return last_error();
    return {};
}

// Waits until the copy is on the disk, so that a delivery renamed into place after its upload is,
// after a crash of the machine, the old file or the whole new one. A file that can't be flushed
// (a device the user pointed the name at) is taken as written.
std::error_code flush_to_disk(int fd) {
    if (::fsync(fd) == 0 || errno == EINVAL) return {};
    return last_error();
}

// Copies the local file into the destination, never through a link at its name, and flushes
// it. An exclusive copy makes a new regular file or nothing, so a link or a fifo at the name is
// refused; an overwriting one refuses a link, and a file with other hard links, before it is
// emptied. The first error is the one reported (a full disk says so, not what closing the file
// says afterwards). A partly written file is removed only when this call created it: a name
// opened for overwriting may be anything the user pointed it at.
DeliveryStep copy_into(const fs::path& local_file, std::string_view name, bool exclusive) {
    int from = ::open(local_file.c_str(), O_RDONLY | O_CLOEXEC);
    if (from < 0) {
        return std::unexpected(DeliveryError::failed(
            fmt::format("can't read {}: {}", local_file.string(), last_error().message())));
    }
    std::string destination(name);
    const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (exclusive ? O_EXCL : 0);
    int to = ::open(destination.c_str(), flags, 0666);
    if (to < 0) {
        std::error_code error = last_error();
        ::close(from);
        if (error == std::errc::too_many_symbolic_link_levels && is_link(destination))
            return std::unexpected(DeliveryError::failed(
                fmt::format("can't write {}: it is a symbolic link, which a delivery with `atomic: false` "
                            "never writes through; remove the link, or deliver with `atomic: true` to "
                            "replace it",
                            name)));
        return std::unexpected(delivery_io_error("write", name, error));
    }
    if (!exclusive && has_other_names(to)) {
        ::close(from);
        ::close(to);
        return std::unexpected(DeliveryError::failed(
            fmt::format("can't write {}: it is a hard link to a file with other names, which a delivery "
                        "with `atomic: false` never writes through; remove the link, or deliver with "
                        "`atomic: true` to replace it",
                        name)));
    }
    std::error_code error = exclusive ? std::error_code() : truncate_regular(to);
    if (!error) error = copy_content(from, to);
    if (!error) error = flush_to_disk(to);
    ::close(from);
    if (::close(to) != 0 && !error) error = last_error();
    if (error) {
        if (exclusive) ::unlink(destination.c_str());
        return std::unexpected(delivery_io_error("write", name, error));
    }
    return {};
}

}  // namespace

DeliveryError delivery_io_error(std::string_view verb, std::string_view path, std::error_code error) {
    if (error == std::errc::file_exists) return DeliveryError::already_exists();
    return DeliveryError::failed(fmt::format("can't {} {}: {}", verb, path, error.message()));
}

DeliveryCapabilities LocalFolderTarget::capabilities() {
    return {DeliveryCapabilities::exclusive_write | DeliveryCapabilities::exclusive_rename};
}

DeliveryStep LocalFolderTarget::write(const fs::path& local_file, std::string_view name, bool exclusive) {
    if (DeliveryStep created = create_parent_folders(name); !created) return created;
    return copy_into(local_file, name, exclusive);
}

DeliveryStep LocalFolderTarget::rename(std::string_view from, std::string_view to, bool overwrite) {
    if (DeliveryStep created = create_parent_folders(to); !created) return created;
    std::string old_name(from);
    std::string new_name(to);
    if (overwrite) {
        if (::rename(old_name.c_str(), new_name.c_str()) != 0) {
            return std::unexpected(delivery_io_error("rename to", to, last_error()));
        }
        return {};
    }
    // A hard link refuses an existing name, which a plain rename would replace.
    if (::link(old_name.c_str(), new_name.c_str()) != 0) {
        return std::unexpected(delivery_io_error("rename to", to, last_error()));
    }
    if (::unlink(old_name.c_str()) != 0)
        return std::unexpected(delivery_io_error("remove", from, last_error()));
    return {};
}

std::expected<bool, DeliveryError> LocalFolderTarget::exists(std::string_view name) {
    std::string path(name);
    struct stat metadata {};
    return ::stat(path.c_str(), &metadata) == 0;
}

DeliveryStep LocalFolderTarget::remove(std::string_view name) {
    std::string path(name);
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        return std::unexpected(delivery_io_error("remove", name, last_error()));
    }
    return {};
}

DeliveryOutcome deliver_local(const fs::path& local_file, std::string_view destination,
                              const DeliveryOptions& options) {
    // What a delivery killed between its upload and its rename left behind.
    std::string temp_folder = delivery_temp_folder(destination, options.temp_dir);
    os::remove_abandoned_temp_files(temp_folder.empty() ? "." : temp_folder, delivery_temp_suffix);
    LocalFolderTarget target;
    return deliver_with_retries(target, local_file, destination, options,
                                [](std::chrono::nanoseconds wait) { std::this_thread::sleep_for(wait); });
}

}  // namespace kiv
