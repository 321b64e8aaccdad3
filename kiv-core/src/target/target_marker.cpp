#include "kiv-core/src/target/target_marker.h"

#include <system_error>

namespace kiv {

namespace fs = std::filesystem;

namespace {

std::expected<void, os::IoError> create_folders(const fs::path& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return std::unexpected(os::IoError{error, error.message()});
    return {};
}

}  // namespace

std::expected<void, os::IoError> write_target_marker(const fs::path& folder) {
    // Existing already (or at least something by that name): never marked, but a file in the
    // way still fails.
    std::error_code error;
    if (fs::status(folder, error).type() != fs::file_type::not_found && !error) return create_folders(folder);
    if (auto created = create_folders(folder); !created) return created;
    return os::write_atomic(folder / target_marker_name, target_marker_text);
}

}  // namespace kiv
