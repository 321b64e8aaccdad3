/*
 * Writes content under a temporary name in the target's own folder, then gives it the final name
 * in one step: write_atomic by rename, which replaces, and create_whole_file by link, which
 * refuses a name already taken. Both get their temporary file from filled_temp_file, while fill
 * does the writing, flushing and closing for every path. The names carry the process id, which
 * parse_unique_temp_name reads back. Threads share only an atomic counter that varies the names.
 */
#include "lib/os/atomic_write.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "lib/os/link_errors.h"

namespace os {

namespace {

// Exactly 32 characters, so five bits pick one. The parser accepts codes from this same set, so a
// change here also changes which existing files it recognises.
constexpr std::string_view temp_alphabet = "abcdefghijklmnopqrstuvwxyz234567";

std::atomic<std::uint32_t> temp_counter{0};

IoError system_error(int error_number) {
    std::error_code code(error_number, std::generic_category());
    return IoError{code, code.message()};
}

// A clock set before 1970 gives 0 rather than a negative remainder; otherwise the result is below
// 1,000,000,000 and fits 32 bits.
std::uint32_t subsecond_nanoseconds() {
    auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    if (since_epoch.count() < 0) return 0;
    auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
    return static_cast<std::uint32_t>(nanoseconds % 1'000'000'000);
}

// Uses the low 20 bits, five per character and lowest first, for 1,048,576 possible codes. A
// number of 33 gives 1, 1, 0, 0 and so "bbaa".
std::string temp_code() {
    std::uint32_t counter = temp_counter.fetch_add(1, std::memory_order_relaxed);
    // The multiplier is odd, so counters that differ in their low 20 bits still differ there after
    // the product wraps. The clock part varies the codes between runs, which all start counting at
    // 0.
    std::uint32_t number = (counter * 2654435761u) ^ subsecond_nanoseconds();
    std::string code;
    for (int i = 0; i < 4; ++i) {
        code += temp_alphabet[number & 31u];
        number >>= 5;
    }
    return code;
}

// Retries on EINTR; a short write continues where it stopped. Unlike `os::write_all`, the
// failure leaves errno for the caller's error code.
bool write_content(int fd, std::span<const std::byte> content) {
    while (!content.empty()) {
        ssize_t written = ::write(fd, content.data(), content.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        content = content.subspan(static_cast<std::size_t>(written));
    }
    return true;
}

// Writes (and flushes) through a file created by this call; on failure the caller removes it.
std::expected<void, IoError> fill(int fd, std::span<const std::byte> content, Durability durability) {
    // Each way out from here closes `fd`, so the caller must not use it again and has only the
    // file itself to deal with.
    const bool flush = durability == Durability::flushed;
    if (!write_content(fd, content) || (flush && ::fsync(fd) != 0)) {
        // Taken before close, which may overwrite errno.
        IoError error = system_error(errno);
        ::close(fd);
        return std::unexpected(error);
    }
    // Some file systems report a failed write only at close, so its result counts as part of the
    // write.
    if (::close(fd) != 0) return std::unexpected(system_error(errno));
    return {};
}

// A temporary file beside `path`, created exclusively (a file of that name that is not ours is
// never written or removed), holding the content (flushed to disk as `durability` says), with the
// permission bits given.
std::expected<std::filesystem::path, IoError> filled_temp_file(const std::filesystem::path& path,
                                                               std::span<const std::byte> content,
                                                               Durability durability,
                                                               std::optional<mode_t> mode = std::nullopt) {
    std::filesystem::path file_name = path.filename();
    // A path such as "out/" has an empty last part and names no file to write beside.
    if (file_name.empty() || file_name == "." || file_name == "..") {
        return std::unexpected(
            IoError{std::make_error_code(std::errc::invalid_argument), path.string() + " has no file name"});
    }
    // The temporary file must share the target's folder because rename and link don't work across
    // file systems. A bare "a.txt" has an empty parent, which stands for the current folder.
    std::filesystem::path folder = path.parent_path();
    if (folder.empty()) folder = ".";
    std::filesystem::path temp_path = folder / atomic_temp_name(file_name.string());
    int fd = ::open(temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return std::unexpected(system_error(errno));
    // The mode is set before the rename, so the file never appears without it.
    if (mode && ::fchmod(fd, *mode) != 0) {
        IoError error = system_error(errno);
        ::close(fd);
        ::unlink(temp_path.c_str());
        return std::unexpected(error);
    }
    if (auto filled = fill(fd, content, durability); !filled) {
        ::unlink(temp_path.c_str());
        return std::unexpected(filled.error());
    }
    return temp_path;
}

// The fallback for file systems without links. Here the final name is visible while the content is
// still being written. Removing it after a failure can't hit someone else's earlier file, since
// O_EXCL proves that this call created it.
std::expected<CreateOutcome, IoError> create_exclusively(const std::filesystem::path& path,
                                                         std::span<const std::byte> content,
                                                         Durability durability) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (errno == EEXIST) return CreateOutcome::exists;
        return std::unexpected(system_error(errno));
    }
    if (auto filled = fill(fd, content, durability); !filled) {
        ::unlink(path.c_str());
        return std::unexpected(filled.error());
    }
    return CreateOutcome::created;
}

std::span<const std::byte> bytes_of(std::string_view content) {
    return std::as_bytes(std::span(content.data(), content.size()));
}

// The permission bits of the regular file at the path, so that replacing a file that only its
// owner may read (profiles.yml with a password) keeps it so.
std::optional<mode_t> file_mode(const std::filesystem::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    // Drops the file type bits and keeps the permissions along with the setuid, setgid and sticky
    // bits.
    return status.st_mode & 07777;
}

}  // namespace

// For "a.txt" and "tmp" in process 42 with code "bbaa" this gives ".a.txt.42.bbaa.tmp". The
// leading dot hides the file from plain listings.
std::string unique_temp_name(std::string_view file_name, std::string_view suffix) {
    std::string name = ".";
    name.append(file_name).append(".").append(std::to_string(::getpid()));
    name.append(".").append(temp_code()).append(".").append(suffix);
    return name;
}

std::string atomic_temp_name(std::string_view file_name) { return unique_temp_name(file_name, "tmp"); }

// Works from the right, because the target name may hold dots itself. ".a.txt.42.bbaa.tmp" shrinks
// to "a.txt.42.bbaa"; the last dot, at 8, splits off the code, and the one before it, at 5, leaves
// "42" and "a.txt". The returned file name is a view into `name`, so it lives no longer than the
// caller's characters.
std::optional<TempNameParts> parse_unique_temp_name(std::string_view name, std::string_view suffix) {
    if (!name.starts_with('.') || !name.ends_with(suffix)) return std::nullopt;
    name = name.substr(1, name.size() - 1 - suffix.size());
    if (!name.ends_with('.')) return std::nullopt;
    name.remove_suffix(1);
    std::size_t code_dot = name.rfind('.');
    if (code_dot == std::string_view::npos || name.size() - code_dot - 1 != 4) return std::nullopt;
    for (char c : name.substr(code_dot + 1))
        if (temp_alphabet.find(c) == std::string_view::npos) return std::nullopt;
    // With the code's dot at 0 there is no room for an id, and `code_dot - 1` would wrap round and
    // search the whole name.
    std::size_t pid_dot = code_dot == 0 ? std::string_view::npos : name.rfind('.', code_dot - 1);
    if (pid_dot == std::string_view::npos || pid_dot == 0) return std::nullopt;
    std::string_view digits = name.substr(pid_dot + 1, code_dot - pid_dot - 1);
    std::uint64_t pid = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return TempNameParts{name.substr(0, pid_dot), pid};
}

std::expected<void, IoError> write_atomic(const std::filesystem::path& path,
                                          std::span<const std::byte> content, FileMode mode,
                                          Durability durability) {
    // A program gets 0755; any other file keeps the bits of the file it replaces.
    std::optional<mode_t> bits = mode == FileMode::executable ? std::optional<mode_t>(0755) : file_mode(path);
    // When no regular file is at the path, `bits` is empty and the new file keeps the mode that
    // open and the umask gave it.
    auto temp_path = filled_temp_file(path, content, durability, bits);
    if (!temp_path) return std::unexpected(temp_path.error());
    // The step that makes the content visible; whatever fails before it leaves the target as it
    // was.
    if (::rename(temp_path->c_str(), path.c_str()) != 0) {
        IoError error = system_error(errno);
        ::unlink(temp_path->c_str());
        return std::unexpected(error);
    }
    return {};
}

std::expected<void, IoError> write_atomic(const std::filesystem::path& path, std::string_view content,
                                          FileMode mode, Durability durability) {
    return write_atomic(path, bytes_of(content), mode, durability);
}

std::expected<void, IoError> write_file_flushed(const std::filesystem::path& path, std::string_view content,
                                                std::filesystem::perms permissions) {
    // A new file starts readable by its owner at most, and gets the wanted bits from fchmod before
    // any content is in it.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return std::unexpected(system_error(errno));
    if (::fchmod(fd, static_cast<mode_t>(permissions & std::filesystem::perms::mask)) != 0) {
        IoError error = system_error(errno);
        ::close(fd);
        return std::unexpected(error);
    }
    return fill(fd, bytes_of(content), Durability::flushed);
}

std::expected<CreateOutcome, IoError> create_whole_file(const std::filesystem::path& path,
                                                        std::string_view content, Durability durability) {
    auto temp_path = filled_temp_file(path, bytes_of(content), durability);
    if (!temp_path) return std::unexpected(temp_path.error());
    // Unlike rename, link fails with EEXIST when the name is taken, which makes the test and the
    // creation one step.
    int linked = ::link(temp_path->c_str(), path.c_str());
    // Kept now because the unlink below may change errno. That unlink drops only the temporary
    // name; a file linked successfully lives on under `path`.
    int link_error = errno;
    ::unlink(temp_path->c_str());
    if (linked == 0) return CreateOutcome::created;
    if (link_error == EEXIST) return CreateOutcome::exists;
    if (links_refused(link_error)) return create_exclusively(path, bytes_of(content), durability);
    return std::unexpected(system_error(link_error));
}

}  // namespace os
