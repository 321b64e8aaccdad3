#pragma once
// Gzip-compressed tar archives for tests, written by libarchive: regular files, folders,
// symbolic and hard links, in the order given; or one file of zeros written to disk as it is
// compressed, however large.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tar_test {

enum class EntryType { file, folder, symlink, hardlink };

struct WrittenEntry {
    std::string path;
    std::string content;  // a file's bytes, or a link's target
    EntryType type = EntryType::file;
};

std::string write_tar_gz(const std::vector<WrittenEntry>& entries);

// An archive at `archive` of one executable file at `path` holding `size` zero bytes.
void write_tar_gz_of_zeros(const std::filesystem::path& archive, const std::string& path, std::uint64_t size);

}  // namespace tar_test
