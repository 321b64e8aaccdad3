#pragma once
// The executable inside a downloaded extension artifact.

#include <string_view>

#include "kiv-core/src/plugins/http_download.h"
#include "lib/base/result.h"
#include "lib/os/scratch_file.h"

namespace kiv {

// For a location ending in ".tar.gz" or ".tgz", the one regular file of the gzip-compressed tar
// archive, in whatever folder, whose file name is `executable_name`, unpacked into a scratch file
// (`unpack_entry`): "extension archive has no expected executable" without one, "extension
// archive contains duplicate executables" with two, or the archive reader's own text. For any
// other location, the artifact itself.
base::Result<os::ScratchFile> extension_executable(std::string_view location, DownloadedFile artifact,
                                                   std::string_view executable_name);

}  // namespace kiv
