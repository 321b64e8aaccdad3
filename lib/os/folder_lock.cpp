/*
 * Opens the folder, waits for flock on that descriptor and hands the descriptor to the returned
 * FolderLock.
 */
#include "lib/os/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

namespace os {

std::optional<FolderLock> lock_folder(const std::filesystem::path& folder) {
    Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) return std::nullopt;
    // A signal can interrupt the wait.
    while (::flock(fd.get(), LOCK_EX) != 0) {
        if (errno != EINTR) return std::nullopt;
    }
    return FolderLock(std::move(fd));
}

}  // namespace os
