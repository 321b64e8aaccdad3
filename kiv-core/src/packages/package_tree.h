#pragma once
// Copying and removing the file trees of installed packages.

#include <filesystem>

#include "lib/base/result.h"

namespace kiv {

// Removes the folder with everything in it, write permission added where it is missing; every
// error is ignored, and a missing folder is nothing to do.
void remove_dir_tree(const std::filesystem::path& folder);

// Copies the tree below `source` into `destination`, creating it with its missing parents. Every
// entry named `.git` is left out at every depth. A symbolic link is copied as the same link only
// when what it reaches lies inside `source`; any other link is left out, so a package never
// brings in a file from elsewhere on the machine. The first error ends the copy:
// "{path}: {system error}".
base::Result<void> copy_dir_recursive(const std::filesystem::path& source,
                                      const std::filesystem::path& destination);

}  // namespace kiv
