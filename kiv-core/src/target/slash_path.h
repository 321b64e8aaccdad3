#pragma once
// A path as the text that messages and settings show: "/" between components on every platform.

#include <filesystem>
#include <string>

namespace kiv {

// Every backslash becomes "/"; bytes that are not valid UTF-8 become U+FFFD.
std::string slash_path(const std::filesystem::path& path);

// The path relative to `base` when it lies inside it, else the whole path; as slash_path shows it.
std::string relative_slash_path(const std::filesystem::path& base, const std::filesystem::path& path);

}  // namespace kiv
