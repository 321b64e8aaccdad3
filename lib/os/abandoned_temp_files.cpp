/*
 * Clears a folder of temporary files left by dead processes, judging each file by the process id
 * in its name. The caller supplies the function that reads the id, and one form of it is built
 * here on parse_unique_temp_name. The process_temp_name pair makes and reads a simpler form of
 * name.
 */
#include "lib/os/abandoned_temp_files.h"

#include <charconv>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "lib/os/atomic_write.h"
#include "lib/os/fd.h"
#include "lib/os/list_folder.h"
#include "lib/os/process.h"

namespace os {

void remove_abandoned_files(const std::filesystem::path& folder, const TempFileOwner& owner) {
    auto entries = list_folder(folder);
    if (!entries) return;
    // Later calls name files relative to this descriptor, so they stay in one folder even if its
    // path is renamed meanwhile.
    Fd opened(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!opened.valid()) return;
    for (const FolderEntry& entry : *entries) {
        if (entry.is_folder || entry.is_link) continue;
        auto pid = owner(entry.name);
        if (!pid || process_running(*pid)) continue;
        struct stat status {};
        // The listing may be out of date by now, so the type is looked up again without following
        // a link.
        if (::fstatat(opened.get(), entry.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(status.st_mode))
            continue;
        ::unlinkat(opened.get(), entry.name.c_str(), 0);
    }
}

void remove_abandoned_temp_files(const std::filesystem::path& folder, std::string_view suffix) {
    remove_abandoned_files(folder, [suffix](std::string_view name) -> std::optional<std::uint64_t> {
        auto parts = parse_unique_temp_name(name, suffix);
        if (!parts) return std::nullopt;
        return parts->pid;
    });
}

std::string process_temp_name(std::string_view prefix, std::string_view suffix) {
    std::string name(prefix);
    name.append(std::to_string(::getpid())).append(suffix);
    return name;
}

std::optional<std::uint64_t> parse_process_temp_name(std::string_view name, std::string_view prefix,
                                                     std::string_view suffix) {
    // The `<=` demands at least one character between prefix and suffix and keeps the two from
    // overlapping.
    if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix))
        return std::nullopt;
    const std::string_view digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    std::uint64_t pid = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
    // Rejects an id that overflows 64 bits, and one with trailing characters such as "42x".
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return pid;
}

}  // namespace os
