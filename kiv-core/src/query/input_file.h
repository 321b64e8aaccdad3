#pragma once
// Reading the file that `kiv query` or `kiv catalog` takes its input from.

#include <filesystem>
#include <string>

#include "lib/base/result.h"

namespace kiv {

// The whole file as UTF-8 text, the path taken relative to the project folder (an absolute one
// as it is). The error is the system's text alone, or "stream did not contain valid UTF-8".
base::Result<std::string> read_input_text(const std::filesystem::path& project_folder,
                                          const std::filesystem::path& input);

}  // namespace kiv
