#pragma once
// Rewriting a file that this program alone writes and makes again whenever it is needed (compiled
// SQL and its digest): in place, since replacing it would cost a new file for every write, but
// never through whatever someone else put at its name.

#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>

#include "lib/os/atomic_write.h"
#include "lib/os/fd.h"

namespace os {

// Whether the open file holds exactly `content` from where it is open on. Read and compared a
// piece at a time, so that a large file is never held twice.
bool holds_exactly(int fd, std::string_view content);

// Opens the file at `path` for writing in place (created 0666 less the umask when missing, never
// truncated here), or none when something else has the name: a symbolic link, wherever it leads;
// a file with other hard links; a fifo, a socket, a device or a folder. `flags` are added to the
// open's (O_RDWR or O_WRONLY among them).
std::expected<std::optional<Fd>, IoError> open_plain_file(const std::filesystem::path& path, int flags);

// A file written piece by piece in place: the plain file at `path` emptied, or, where something
// else has the name, that removed and a new file made, so that nothing is written through it.
std::expected<Fd, IoError> open_emptied_in_place(const std::filesystem::path& path);

// Makes `content` the file's content, without waiting for the disk. A regular file with no other
// name is left as it is when it already holds the content, else overwritten and then cut to
// length, never truncated to nothing first: ext4 flushes a file truncated so when it is closed,
// and rewriting many files that changed little would pay that for each. Anything else at the name
// (a symbolic link, wherever it leads; a file with other hard links; a fifo) is replaced through
// write_atomic, so no other file ever receives the content. Missing folders are not created.
std::expected<void, IoError> rewrite_in_place(const std::filesystem::path& path, std::string_view content);

}  // namespace os
