#include "kiv-core/src/update/replace_executable.h"

#include <unistd.h>

#include "kiv-core/src/update/install_receipt.h"
#include "lib/os/atomic_write.h"

namespace kiv {

namespace fs = std::filesystem;

namespace {

// When the executable's mode can't be read, the new one is still a program.
constexpr fs::perms program_permissions = static_cast<fs::perms>(0755);

std::unexpected<base::Error> write_failure(const fs::path& folder, std::error_code error) {
    if (error == std::errc::permission_denied || error == std::errc::operation_not_permitted)
        return base::fail("the update failed: can't write to " + folder.string() +
                          " (permission denied); re-run with the permissions needed to change it (for "
                          "example with sudo)");
    return base::fail("the update failed: can't write to " + folder.string() + ": " + error.message());
}

// Only the permission bits are kept: a set-user-ID bit never passes to downloaded bytes.
fs::perms permissions_of(const fs::path& executable) {
    std::error_code error;
    const fs::file_status status = fs::status(executable, error);
    if (error) return program_permissions;
    return status.permissions() & fs::perms::all;
}

}  // namespace

fs::path previous_executable_path(const fs::path& executable) {
    fs::path previous = executable;
    previous.replace_extension("old");
    if (previous == executable) previous += ".old";
    return previous;
}

base::Result<void> replace_running_executable(const fs::path& folder, const fs::path& executable,
                                              const std::string& new_executable,
                                              const std::optional<std::string>& receipt) {
    const fs::path temporary = folder / (".kiv-update-" + std::to_string(::getpid()) + ".tmp");
    const fs::path previous = previous_executable_path(executable);
    std::error_code ignored;
    if (auto written = os::write_file_flushed(temporary, new_executable, permissions_of(executable));
        !written) {
        fs::remove(temporary, ignored);
        return write_failure(folder, written.error().code);
    }
    fs::remove(previous, ignored);
    std::error_code error;
    fs::rename(executable, previous, error);
    if (error) {
        fs::remove(temporary, ignored);
        return write_failure(folder, error);
    }
    fs::rename(temporary, executable, error);
    if (error) {
        fs::rename(previous, executable, ignored);
        fs::remove(temporary, ignored);
        return write_failure(folder, error);
    }
    // While the old program runs, some systems keep its file; the next update removes it then.
    fs::remove(previous, ignored);
    if (receipt) (void)os::write_atomic(folder / receipt_file_name, *receipt);
    return {};
}

}  // namespace kiv
