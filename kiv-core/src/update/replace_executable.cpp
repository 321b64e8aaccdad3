/*
 * Swaps a new executable into the place of the running one. The bytes go to a temporary file in
 * the same folder, the caller's check looks at that file, and only then does the swap touch the
 * executable's name. A failure up to that point leaves the old program as it was. Clean-up results
 * are dropped, so they can't turn a finished replacement into a failure.
 */
#include "kiv-core/src/update/replace_executable.h"

#include "kiv-core/src/update/install_receipt.h"
#include "kiv-core/src/update/update_leftovers.h"
#include "lib/os/atomic_write.h"
#include "lib/os/fresh_file.h"
#include "lib/os/replace_file.h"

namespace kiv {

namespace fs = std::filesystem;

namespace {

// When the executable's mode can't be read, the new one is still a program.
constexpr fs::perms program_permissions = static_cast<fs::perms>(0755);

// The folder is named rather than the file, since the right to create and rename files is a matter
// of the folder. Both error codes get the advice about permissions, because systems report a
// refused write as either one.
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
    // Masking with `perms::all` (0777) turns a mode of 04755 into 0755.
    if (error) return program_permissions;
    return status.permissions() & fs::perms::all;
}

// The new executable in the temporary file, whole and flushed; on failure nothing of it stays.
base::Result<void> write_temporary(const fs::path& folder, const fs::path& temporary,
                                   const fs::path& executable, const NewExecutable& new_executable) {
    auto file = os::FreshFile::create(temporary, static_cast<mode_t>(permissions_of(executable)));
    if (!file) return write_failure(folder, file.error().code);
    // Keeps a failed disk write apart from a failure of the source of the bytes, as both come back
    // through `filled`.
    std::optional<std::error_code> write_error;
    auto filled = new_executable([&](std::string_view piece) -> base::Result<void> {
        auto written = file->write(piece);
        if (written) return {};
        write_error = written.error().code;
        return base::fail(written.error().message);
    });
    // Looked at before `filled`, so that a failed write gets the message that names the folder;
    // what is left in `filled` is the source's own failure, handed back as it is.
    if (write_error) return write_failure(folder, *write_error);
    if (!filled) return filled;
    if (auto finished = file->finish(); !finished) return write_failure(folder, finished.error().code);
    return {};
}

}  // namespace

fs::path previous_executable_path(const fs::path& executable) {
    fs::path previous = executable;
    previous.replace_extension("old");
    // `kiv.exe` gives `kiv.old`, while an executable named `kiv.old` gives `kiv.old.old`. If both
    // paths were the same, the removal before the swap would delete the running program.
    if (previous == executable) previous += ".old";
    return previous;
}

base::Result<void> replace_running_executable(const fs::path& folder, const fs::path& executable,
                                              const NewExecutable& new_executable,
                                              const NewExecutableCheck& check,
                                              const std::optional<std::string>& receipt) {
    remove_abandoned_update_files(folder);
    const fs::path temporary = update_temp_path(folder);
    const fs::path previous = previous_executable_path(executable);
    if (auto written = write_temporary(folder, temporary, executable, new_executable); !written)
        return written;
    std::error_code ignored;
    // The temporary file is complete and closed to further changes here, so the check may start it
    // as a program.
    if (auto checked = check(temporary); !checked) {
        fs::remove(temporary, ignored);
        return checked;
    }
    // An earlier update may have left this file behind because its program was still running.
    fs::remove(previous, ignored);
    if (auto replaced = os::replace_keeping_previous(executable, temporary, previous); !replaced) {
        fs::remove(temporary, ignored);
        return write_failure(folder, replaced.error().code);
    }
    // While the old program runs, some systems keep its file; the next update removes it then.
    fs::remove(previous, ignored);
    // Written after the swap, so that a failed update keeps the earlier receipt beside the earlier
    // executable.
    if (receipt) (void)os::write_atomic(folder / receipt_file_name, *receipt);
    return {};
}

}  // namespace kiv
