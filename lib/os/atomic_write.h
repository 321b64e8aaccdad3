#pragma once
// Writing a whole file so that a reader sees either the old content or the complete new one.

#include <cstdint>
#include <expected>
#include <filesystem>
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

// Writes the content to a temporary file beside the path (".{name}.{pid}.{code}.tmp", created
// exclusively), flushes it to disk and renames it over the path. On failure the target is
// untouched and the temporary file is removed. Missing folders are not created.
std::expected<void, IoError> write_atomic(const std::filesystem::path& path,
                                          std::span<const std::byte> content);
std::expected<void, IoError> write_atomic(const std::filesystem::path& path, std::string_view content);

// The temporary file name for a target file name, drawing the next value of the process-wide
// counter.
std::string atomic_temp_name(std::string_view file_name);

}  // namespace os
