#include "kiv-core/src/update/release_archive.h"

#include "kiv-core/src/update/install_receipt.h"
#include "kiv-protocol/src/wire/identity.h"
#include "lib/zip/archive.h"
#include "lib/zip/entry_path.h"

namespace kiv {

namespace {

// An executable of a few hundred MiB is already unusual; a receipt is a line of JSON.
constexpr std::uint64_t max_executable_bytes = std::uint64_t{1} << 30;
constexpr std::uint64_t max_receipt_bytes = 1 << 20;

const zip::Entry* find_file(const zip::Archive& archive, std::string_view file_name) {
    for (const zip::Entry& entry : archive.entries()) {
        if (zip::names_folder(entry.name)) continue;
        const auto path = zip::safe_entry_path(entry.name);
        if (path && zip::last_component(*path) == file_name) return &entry;
    }
    return nullptr;
}

std::optional<std::string> read_file(const zip::Archive& archive, std::string_view file_name,
                                     std::uint64_t max_bytes) {
    const zip::Entry* entry = find_file(archive, file_name);
    if (!entry) return std::nullopt;
    std::string bytes;
    auto read = archive.read(*entry, max_bytes, [&](std::string_view piece) -> base::Result<void> {
        bytes.append(piece);
        return {};
    });
    if (!read) return std::nullopt;
    return bytes;
}

}  // namespace

std::string release_executable_name() { return "kiv" + std::string(executable_suffix); }

base::Result<ReleaseFiles> extract_release_executable(std::string_view archive_bytes) {
    auto archive = zip::Archive::open(archive_bytes);
    if (!archive) return base::fail("the update failed: bad archive: " + archive.error().message);
    const std::string executable_name = release_executable_name();
    auto executable = read_file(*archive, executable_name, max_executable_bytes);
    if (!executable) return base::fail("the update failed: the archive has no " + executable_name);
    return ReleaseFiles{std::move(*executable), read_file(*archive, receipt_file_name, max_receipt_bytes)};
}

}  // namespace kiv
