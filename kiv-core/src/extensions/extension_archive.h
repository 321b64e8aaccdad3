#pragma once
// The executable inside a downloaded extension artifact.

#include <string>
#include <string_view>

#include "lib/base/result.h"

namespace kiv {

// For a location ending in ".tar.gz" or ".tgz", the one regular file of the gzip-compressed tar
// archive, in whatever folder, whose file name is `executable_name`: "extension archive has no
// expected executable" without one, "extension archive contains duplicate executables" with two,
// or the archive reader's own text. For any other location, the artifact itself.
base::Result<std::string> extension_executable(std::string_view location, std::string artifact,
                                               std::string_view executable_name);

}  // namespace kiv
