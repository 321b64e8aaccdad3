#pragma once
// Writing a whole file so that a reader sees either the old content or the complete new one, or,
// for a new file, nothing or the complete file.

#include <cerrno>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

namespace os {

// The operating system's error of the step that failed, with its text; callers add context.
struct IoError {
    std::error_code code;
    std::string message;
};

inline IoError io_error(std::error_code code) { return IoError{code, code.message()}; }

// The error of the system call that failed last on this thread.
inline IoError last_io_error() { return io_error(std::error_code(errno, std::generic_category())); }

// A file for reading and writing (0666 less the umask), or a program (0755).
enum class FileMode : std::uint8_t { regular, executable };

// Whether the content is flushed to disk before the file takes its name. Either way every
// reader, and every reader after this process is killed, finds the old file or the whole new
// one; only a crash of the machine can leave an unflushed file missing, empty or old, so
// `recomputable` is for files whose loss costs no more than making them again (the manifest, a
// run lock). A flush waits for the disk, a few milliseconds and far more on a busy one.
enum class Durability : std::uint8_t { flushed, recomputable };

// Writes the content to a temporary file beside the path (".{name}.{pid}.{code}.tmp", created
// exclusively), flushes it to disk unless it is recomputable and renames it over the path. A
// file that is replaced keeps its permission bits. On failure the target is untouched and the
// temporary file is removed. Missing folders are not created.
std::expected<void, IoError> write_atomic(const std::filesystem::path& path,
                                          std::span<const std::byte> content,
                                          FileMode mode = FileMode::regular,
                                          Durability durability = Durability::flushed);
std::expected<void, IoError> write_atomic(const std::filesystem::path& path, std::string_view content,
                                          FileMode mode = FileMode::regular,
                                          Durability durability = Durability::flushed);

// Creates or truncates `path` and writes the content, flushed to disk, with exactly these
// permission bits (the umask plays no part): a file that its caller renames into place itself.
// On failure the file may stay behind, partly written, for the caller to remove.
std::expected<void, IoError> write_file_flushed(const std::filesystem::path& path, std::string_view content,
                                                std::filesystem::perms permissions);

enum class CreateOutcome : std::uint8_t { created, exists };

// Creates `path` holding exactly `content` when nothing has that name, never replacing a file.
// The content goes to a temporary file beside it as above (flushed as `durability` says), which
// is linked to `path` and then removed, so a reader never meets a partial file. Where the file
// system refuses links, `path` is created exclusively, written (and flushed), and removed again
// when that fails, so no partial file stays behind.
std::expected<CreateOutcome, IoError> create_whole_file(const std::filesystem::path& path,
                                                        std::string_view content,
                                                        Durability durability = Durability::flushed);

// ".{name}.{pid}.{code}.{suffix}" for a target file name: a name no other process chooses, and
// this one only once in a while (the code draws the next value of the process-wide counter).
std::string unique_temp_name(std::string_view file_name, std::string_view suffix);
// The temporary file name of write_atomic: the suffix is "tmp".
std::string atomic_temp_name(std::string_view file_name);

// What a name that unique_temp_name gave for `suffix` tells: the target file's name and the
// process that chose it.
struct TempNameParts {
    std::string_view file_name;
    std::uint64_t pid = 0;
};

// None when the name is not of that form (a four-character code of the temporary-name alphabet,
// a decimal process id, a target name that is not empty).
std::optional<TempNameParts> parse_unique_temp_name(std::string_view name, std::string_view suffix);

}  // namespace os
