#include "kiv-core/src/update/release_archive.h"

#include "kiv-core/src/plugins/download_limits.h"
#include "kiv-core/src/update/install_receipt.h"
#include "kiv-protocol/src/wire/identity.h"
#include "lib/zip/entry_path.h"

namespace kiv {

namespace {

// A receipt is a line of JSON.
constexpr std::uint64_t max_receipt_bytes = 1 << 20;

std::optional<std::size_t> find_file(const zip::Archive& archive, std::string_view file_name) {
    const std::vector<zip::Entry>& entries = archive.entries();
    for (std::size_t at = 0; at < entries.size(); ++at) {
        if (zip::names_folder(entries[at].name)) continue;
        const auto path = zip::safe_entry_path(entries[at].name);
        if (path && zip::last_component(*path) == file_name) return at;
    }
    return std::nullopt;
}

std::optional<std::string> read_receipt(const zip::Archive& archive) {
    const std::optional<std::size_t> entry = find_file(archive, receipt_file_name);
    if (!entry) return std::nullopt;
    std::string bytes;
    auto read = archive.read(archive.entries()[*entry], max_receipt_bytes,
                             [&](std::string_view piece) -> base::Result<void> {
                                 bytes.append(piece);
                                 return {};
                             });
    if (!read) return std::nullopt;
    return bytes;
}

std::unexpected<base::Error> no_executable() {
    return base::fail("the update failed: the archive has no " + release_executable_name());
}

}  // namespace

std::string release_executable_name() { return "kiv" + std::string(executable_suffix); }

base::Result<ReleaseFiles> ReleaseFiles::open(std::string_view archive_bytes) {
    auto archive = zip::Archive::open(archive_bytes);
    if (!archive) return base::fail("the update failed: bad archive: " + archive.error().message);
    const std::optional<std::size_t> executable = find_file(*archive, release_executable_name());
    if (!executable) return no_executable();
    std::optional<std::string> receipt = read_receipt(*archive);
    return ReleaseFiles(std::move(*archive), *executable, std::move(receipt));
}

base::Result<void> ReleaseFiles::write_executable(const zip::Archive::Consumer& write) const {
    std::optional<base::Error> write_failure;
    auto read = archive_.read(archive_.entries()[executable_], max_unpacked_bytes,
                              [&](std::string_view piece) -> base::Result<void> {
                                  auto written = write(piece);
                                  if (!written) write_failure = written.error();
                                  return written;
                              });
    if (write_failure) return std::unexpected(std::move(*write_failure));
    if (!read) return no_executable();
    return {};
}

}  // namespace kiv
