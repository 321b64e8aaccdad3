#pragma once
// A folder's entries as one open and a few reads of the folder give them. A walk of a project
// of thousands of folders then needs no stat of each entry where the file system gives each
// entry's type, which local file systems do.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "lib/os/atomic_write.h"

namespace os {

struct FolderEntry {
    std::string name;
    bool is_folder = false;  // a link to a folder is not one
    bool is_link = false;    // a symbolic link, to whatever it leads (or to nothing)
    // Why the entry's type could not be learnt, where the listing did not give it.
    std::optional<IoError> error;
};

// The entries of the folder, "." and ".." left out, in the order the system lists them.
std::expected<std::vector<FolderEntry>, IoError> list_folder(const std::filesystem::path& path);

}  // namespace os
