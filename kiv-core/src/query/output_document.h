#pragma once
// Writing the one JSON document of `kiv query` or `kiv catalog` to the file the user named.

#include <filesystem>

#include <nlohmann/json_fwd.hpp>

#include "lib/base/result.h"

namespace kiv {

// Fails when the output path, taken relative to the project folder (an absolute one as it is),
// names something that is no regular file, itself or behind a link: a folder, a FIFO, a socket
// or a device, which writing the document would replace. A missing file, a regular one and a
// link to one (which is replaced, never written through) pass.
base::Result<void> check_output_document_path(const std::filesystem::path& project_folder,
                                              const std::filesystem::path& output);

// The path is taken as above; its missing folders are made, it is checked as above, and the
// document is written compactly, without a final line break, in place of any earlier file, which
// a failure leaves as it was. The error is the system's text, or the check's.
base::Result<void> write_output_document(const std::filesystem::path& project_folder,
                                         const std::filesystem::path& output,
                                         const nlohmann::ordered_json& document);

}  // namespace kiv
