/*
 * Reads a folder's raw records with getdents64 into a stack buffer and turns them into entries. A
 * record that comes without a type costs one fstatat relative to the open folder. When a read
 * fails, the entries gathered so far are dropped and the error is returned, while a failed type
 * lookup is kept in its own entry and the listing goes on.
 */
#include "lib/os/list_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "lib/os/fd.h"

namespace os {
namespace {

IoError error_of(int error_number) {
    std::error_code code(error_number, std::generic_category());
    return IoError{code, code.message()};
}

// The type the listing did not give, from the entry itself (not followed when a link).
void learn_type(int folder, FolderEntry& entry) {
    struct stat status {};
    if (::fstatat(folder, entry.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        // Both flags stay false here, so `error` must be looked at before they are relied on.
        entry.error = error_of(errno);
        return;
    }
    entry.is_folder = S_ISDIR(status.st_mode);
    entry.is_link = S_ISLNK(status.st_mode);
}

}  // namespace

std::expected<std::vector<FolderEntry>, IoError> list_folder(const std::filesystem::path& path) {
    Fd folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid()) return std::unexpected(error_of(errno));
    std::vector<FolderEntry> entries;
    alignas(struct dirent64) std::byte buffer[32768];
    while (true) {
        const ssize_t got = ::getdents64(folder.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(error_of(errno));
        }
        if (got == 0) return entries;
        for (ssize_t at = 0; at < got;) {
            const auto* record = reinterpret_cast<const struct dirent64*>(buffer + at);
            // Records differ in length, so each gives the step to the next. The step comes before
            // the skip below, which would otherwise meet the same record forever.
            at += record->d_reclen;
            const std::string_view name(record->d_name);
            if (name == "." || name == "..") continue;
            FolderEntry entry{.name = std::string(name),
                              .is_folder = record->d_type == DT_DIR,
                              .is_link = record->d_type == DT_LNK};
            if (record->d_type == DT_UNKNOWN) learn_type(folder.get(), entry);
            entries.push_back(std::move(entry));
        }
    }
}

}  // namespace os
