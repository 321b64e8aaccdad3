/*
 * Swaps a file by hard-linking the old one to a second name and then renaming the new one over it;
 * a failed rename takes the link away again.
 */
#include "lib/os/replace_file.h"

#include <cerrno>
#include <cstdio>

#include <unistd.h>

#include "lib/os/link_errors.h"

namespace os {

std::expected<void, IoError> replace_keeping_previous(const std::filesystem::path& target,
                                                      const std::filesystem::path& replacement,
                                                      const std::filesystem::path& previous) {
    bool kept = ::link(target.c_str(), previous.c_str()) == 0;
    if (!kept && !links_refused(errno)) return std::unexpected(last_io_error());
    if (::rename(replacement.c_str(), target.c_str()) != 0) {
        // Taken before unlink runs, as that may change errno.
        const IoError error = last_io_error();
        if (kept) ::unlink(previous.c_str());
        return std::unexpected(error);
    }
    return {};
}

}  // namespace os
