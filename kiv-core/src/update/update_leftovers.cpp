#include "kiv-core/src/update/update_leftovers.h"

#include "lib/os/abandoned_temp_files.h"

namespace kiv {

namespace {

constexpr std::string_view update_prefix = ".kiv-update-";
constexpr std::string_view update_suffix = ".tmp";

}  // namespace

std::filesystem::path update_temp_path(const std::filesystem::path& folder) {
    return folder / os::process_temp_name(update_prefix, update_suffix);
}

void remove_abandoned_update_files(const std::filesystem::path& folder) {
    // The executable's folder may hold other programs' files: only names of this form go.
    os::remove_abandoned_files(folder, [](std::string_view name) {
        return os::parse_process_temp_name(name, update_prefix, update_suffix);
    });
}

}  // namespace kiv
