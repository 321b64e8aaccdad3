#pragma once
// What a release archive (a zip) brings: the executable and, when it holds one, the receipt.

#include <optional>
#include <string>
#include <string_view>

#include "lib/base/result.h"

namespace kiv {

struct ReleaseFiles {
    std::string executable;
    std::optional<std::string> receipt;
};

// The executable's file name in a release archive: `kiv` with this platform's executable suffix.
std::string release_executable_name();

// For each of the two names, the first file entry whose safe path (`zip::safe_entry_path`) ends in
// that name, in whatever folder, read whole with its size and CRC-32 checked. Fails with "the
// update failed: bad archive: {}" when the bytes are no zip archive, and "the update failed: the
// archive has no {}" when the executable is missing or can't be read; a receipt that is missing
// or can't be read is none.
base::Result<ReleaseFiles> extract_release_executable(std::string_view archive_bytes);

}  // namespace kiv
