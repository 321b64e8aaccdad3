#pragma once
// Writing the one JSON document of `kiv query` or `kiv catalog` to the file the user named.

#include <filesystem>

#include <nlohmann/json_fwd.hpp>

#include "lib/base/result.h"

namespace kiv {

// The path is taken relative to the project folder (an absolute one as it is); its missing
// folders are made, and the document is written compactly, without a final line break, in
// place of any earlier file, which a failure leaves as it was. The error is the system's text.
base::Result<void> write_output_document(const std::filesystem::path& project_folder,
                                         const std::filesystem::path& output,
                                         const nlohmann::ordered_json& document);

}  // namespace kiv
