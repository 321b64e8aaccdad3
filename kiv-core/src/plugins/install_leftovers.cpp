#include "kiv-core/src/plugins/install_leftovers.h"

#include "lib/os/abandoned_temp_files.h"
#include "lib/os/atomic_write.h"

namespace kiv {

namespace {

constexpr std::string_view download_prefix = ".download-";

std::optional<std::uint64_t> install_process(std::string_view name) {
    if (auto pid = os::parse_process_temp_name(name, download_prefix, "")) return pid;
    // Only kiv writes a version folder, so every temporary file of write_atomic there is an install's.
    if (auto parts = os::parse_unique_temp_name(name, "tmp")) return parts->pid;
    return std::nullopt;
}

}  // namespace

std::filesystem::path download_temp_path(const std::filesystem::path& version_folder) {
    return version_folder / os::process_temp_name(download_prefix, "");
}

void remove_abandoned_install_files(const std::filesystem::path& version_folder) {
    os::remove_abandoned_files(version_folder, install_process);
}

}  // namespace kiv
