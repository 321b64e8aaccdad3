#include "lib/os/abandoned_temp_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "lib/os/atomic_write.h"
#include "lib/os/fd.h"
#include "lib/os/list_folder.h"
#include "lib/os/process.h"

namespace os {

void remove_abandoned_temp_files(const std::filesystem::path& folder, std::string_view suffix) {
    auto entries = list_folder(folder);
    if (!entries) return;
    Fd opened(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!opened.valid()) return;
    for (const FolderEntry& entry : *entries) {
        if (entry.is_folder || entry.is_link) continue;
        auto parts = parse_unique_temp_name(entry.name, suffix);
        if (!parts || process_running(parts->pid)) continue;
        struct stat status {};
        if (::fstatat(opened.get(), entry.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(status.st_mode))
            continue;
        ::unlinkat(opened.get(), entry.name.c_str(), 0);
    }
}

}  // namespace os
