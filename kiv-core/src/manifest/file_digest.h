#pragma once
// The digests the manifest carries over sets of project files, and which files count for the
// project as a whole.

#include <filesystem>
#include <set>
#include <string>
#include <string_view>

namespace kiv {

class FileTexts;

// Project-relative slash paths, in byte order, each once.
using FileSet = std::set<std::string>;

// A path as the project load stored it, in slash form.
std::string project_relative_path(const std::filesystem::path& path);

// SHA-256 over each path in order: its bytes, a 0 byte, then a 1 byte, the file's length as 8
// bytes little-endian and its bytes, or a single 0 byte when the file can't be read. A missing
// file thus differs from an empty one. 64 lowercase hexadecimal digits. A file whose bytes
// `texts` keeps (as the load read them) is not read again.
std::string digest_files(const std::filesystem::path& project_folder, const FileSet& paths,
                         FileTexts* texts = nullptr);

// YAML files anywhere, everything under macros/ and lookups/, and the SQL under reports/.
bool is_project_checksum_file(std::string_view slash_path);

}  // namespace kiv
