/*
 * Joins the text form of a Lock to kiv.lock in the project folder, with parse_lock_text on the way
 * in and lock_text on the way out.
 */
#include "kiv-core/src/packages/lock_file.h"

#include <cerrno>

#include <fmt/format.h>

#include "lib/os/atomic_write.h"
#include "lib/os/read_file.h"

namespace kiv {

base::Result<Lock> read_lock_file(const std::filesystem::path& project_folder) {
    auto bytes = os::read_whole_file(project_folder / lock_file_name);
    // Only a missing file counts as an empty lock; another read error is passed on, so an
    // unreadable file isn't mistaken for one without pins.
    if (!bytes) {
        // Nothing pinned yet: the first step with something to pin writes the file.
        if (bytes.error().code == std::errc::no_such_file_or_directory) return Lock{};
        return base::fail(fmt::format("{}: {}", lock_file_name, bytes.error().message));
    }
    auto lock = parse_lock_text(*bytes);
    if (!lock) return base::fail(fmt::format("{}: {}", lock_file_name, lock.error().message));
    return lock;
}

base::Result<void> write_lock_file(const std::filesystem::path& project_folder, const Lock& lock) {
    // The text is complete before the file is touched, so a lock that can't be emitted leaves the
    // old kiv.lock as it was.
    auto text = lock_text(lock);
    if (!text) return std::unexpected(text.error());
    auto written = os::write_atomic(project_folder / lock_file_name, *text);
    if (!written) return base::fail(fmt::format("{}: {}", lock_file_name, written.error().message));
    return {};
}

}  // namespace kiv
