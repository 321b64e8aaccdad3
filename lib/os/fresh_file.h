#pragma once
// Writing a file afresh with the permission bits it must have, such as a downloaded executable
// before it is renamed into place.

#include <sys/types.h>

#include <filesystem>
#include <string_view>

#include "lib/base/result.h"

namespace os {

// Removes whatever has that name (a link included, so nothing is written through one), creates
// the file exclusively, sets exactly `mode` whatever the umask, writes the content and flushes it
// to disk. Fails with the system's error text; a partial file may stay behind.
base::Result<void> write_fresh_file(const std::filesystem::path& path, std::string_view content, mode_t mode);

}  // namespace os
