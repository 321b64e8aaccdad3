#pragma once
// Gzip-compressed tar archives for tests, written by libarchive: regular files, folders,
// symbolic and hard links, in the order given.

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

}  // namespace tar_test
