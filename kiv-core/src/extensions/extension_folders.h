#pragma once
// Where installed companion extensions live below the per-user folder (`home_config_dir`):
// extensions/<name>/<version>/ with the executable and extension.json, and extensions/<name>/current
// naming the version installed last.

#include <filesystem>
#include <string>
#include <string_view>

namespace kiv {

// <home>/extensions
std::filesystem::path extensions_dir(const std::filesystem::path& home);

// <home>/extensions/<name>/<version as written>
std::filesystem::path extension_version_dir(const std::filesystem::path& home, std::string_view name,
                                            std::string_view version_text);

// The executable's file name: the extension's name with the platform's executable suffix.
std::string extension_executable_name(std::string_view name);

// Whether the path is a regular file (a link to one counts); false when it can't be told.
bool regular_file_exists(const std::filesystem::path& path);

}  // namespace kiv
