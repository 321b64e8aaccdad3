#include "kiv-core/src/update/update_leftovers.h"

#include "kiv-core/src/update/install_receipt.h"
#include "lib/os/abandoned_temp_files.h"
#include "lib/os/atomic_write.h"

namespace kiv {

namespace {

constexpr std::string_view update_prefix = ".kiv-update-";
constexpr std::string_view update_suffix = ".tmp";

}  // namespace

std::filesystem::path update_temp_path(const std::filesystem::path& folder) {
    return folder / os::process_temp_name(update_prefix, update_suffix);
}

void remove_abandoned_update_files(const std::filesystem::path& folder) {
    // The executable's folder may hold other programs' files: only the names an update writes go,
    // the new executable's and the receipt's temporary file.
    os::remove_abandoned_files(folder, [](std::string_view name) -> std::optional<std::uint64_t> {
        if (auto pid = os::parse_process_temp_name(name, update_prefix, update_suffix)) return pid;
        auto parts = os::parse_unique_temp_name(name, "tmp");
        if (parts && parts->file_name == receipt_file_name) return parts->pid;
        return std::nullopt;
    });
}

}  // namespace kiv
