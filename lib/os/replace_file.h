#pragma once
// Putting a new file in the place of one that must never be missing, such as the running program,
// while the file that was there is kept under another name for the time of the swap.

#include <expected>
#include <filesystem>

#include "lib/os/atomic_write.h"

namespace os {

// Moves `replacement` (in the same folder) over `target`, keeping what was at `target` as
// `previous`, which must not exist, until the caller removes it. Here the target is linked to
// `previous` and the replacement renamed over it, so that at every instant the target's name
// stands for the old file or the new one; where the file system refuses links, nothing is kept
// under `previous`. (Where a running program can't be replaced in place, the target would be
// renamed to `previous` first.) On failure the target is as it was, `previous` is gone again and
// the replacement stays for the caller to remove.
std::expected<void, IoError> replace_keeping_previous(const std::filesystem::path& target,
                                                      const std::filesystem::path& replacement,
                                                      const std::filesystem::path& previous);

}  // namespace os
