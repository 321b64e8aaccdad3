#pragma once
// Which failures of a hard link mean that the file system or its settings refuse links, as
// opposed to a failure that any other write in the folder would meet too.

#include <cerrno>

namespace os {

// No links on this file system (vfat, some network and FUSE file systems), a link count at its
// limit, or links to files of other owners refused (`fs.protected_hardlinks`).
inline bool links_refused(int error) {
    return error == EPERM || error == EOPNOTSUPP || error == ENOSYS || error == EMLINK;
}

}  // namespace os
