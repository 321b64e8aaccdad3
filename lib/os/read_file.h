#pragma once
// Reading a whole file in one go.

#include <expected>
#include <filesystem>
#include <string>

#include "lib/os/atomic_write.h"

namespace os {

// The file's bytes; the system's error when it can't be opened or read.
std::expected<std::string, IoError> read_whole_file(const std::filesystem::path& path);

}  // namespace os
