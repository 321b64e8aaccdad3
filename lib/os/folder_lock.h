#pragma once
// An exclusive lock on a folder among the processes of this host (flock on the folder itself),
// for steps that must not interleave: read, judge and replace a file in that folder. The lock
// goes with the process, so a process that dies never leaves it held.

#include <filesystem>
#include <optional>

#include "lib/os/fd.h"

namespace os {

class FolderLock {
  public:
    explicit FolderLock(Fd folder) : folder_(std::move(folder)) {}

  private:
    Fd folder_;  // closing it releases the lock
};

// Waits until the lock is ours; none when the folder can't be opened or the file system has no
// such locks.
std::optional<FolderLock> lock_folder(const std::filesystem::path& folder);

}  // namespace os
