#pragma once
// Reading a whole file in one go, with a bound for files from outside.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "lib/os/atomic_write.h"

namespace os {

// The file's bytes; the system's error when it can't be opened or read.
std::expected<std::string, IoError> read_whole_file(const std::filesystem::path& path);

struct FileBytes {
    std::string bytes;
    bool whole = true;  // false when the file goes on past the bound
};

// At most `max_bytes` of the file.
std::expected<FileBytes, IoError> read_file_bounded(const std::filesystem::path& path, std::size_t max_bytes);

}  // namespace os
