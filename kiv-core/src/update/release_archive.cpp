/*
 * Opens a release zip and picks out the executable and the optional receipt. ReleaseFiles::open
 * finds both entries and reads the receipt at once, but keeps only the executable's index; its
 * bytes are unpacked later, when write_executable streams them to the caller's writer.
 */
#include "kiv-core/src/update/release_archive.h"

#include "kiv-core/src/plugins/download_limits.h"
#include "kiv-core/src/plugins/single_archive_file.h"
#include "kiv-core/src/update/install_receipt.h"
#include "kiv-protocol/src/wire/identity.h"
#include "lib/zip/entry_path.h"

namespace kiv {

namespace {

// A receipt is a line of JSON.
constexpr std::uint64_t max_receipt_bytes = 1 << 20;

// The place of the one file entry of that name among the archive's entries, by its safe path; an
// entry whose path leaves the archive's root is never taken.
base::Result<std::optional<std::size_t>> find_file(const zip::Archive& archive, std::string_view file_name) {
    // Entries are matched by their last path component, so the folder doesn't matter:
    // kiv-1.2.0/kiv counts as `kiv`.
    SingleArchiveFile wanted{std::string(file_name)};
    std::optional<std::size_t> found;
    const std::vector<zip::Entry>& entries = archive.entries();
    for (std::size_t at = 0; at < entries.size(); ++at) {
        const auto path = zip::safe_entry_path(entries[at].name);
        if (!path) continue;
        switch (wanted.see(zip::last_component(*path), zip::is_regular_file(entries[at]))) {
            case SingleArchiveFile::Seen::other:
                break;
            case SingleArchiveFile::Seen::the_file:
                // The loop goes on after a match, since only a full pass shows that there is no
                // second one. Two matches are an error rather than a choice by entry order.
                found = at;
                break;
            case SingleArchiveFile::Seen::a_second_one:
                return base::fail("the update failed: the archive holds more than one " +
                                  std::string(file_name));
        }
    }
    // An empty optional inside a successful result means not found, and the caller decides whether
    // that is an error.
    return found;
}

std::optional<std::string> read_receipt(const zip::Archive& archive, std::size_t entry) {
    std::string bytes;
    auto read = archive.read(archive.entries()[entry], max_receipt_bytes,
                             [&](std::string_view piece) -> base::Result<void> {
                                 bytes.append(piece);
                                 return {};
                             });
    // Any failure, the size limit's included, counts as no receipt, so a damaged receipt doesn't
    // make open fail, while two receipts do.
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
    auto executable = find_file(*archive, release_executable_name());
    if (!executable) return std::unexpected(executable.error());
    // The outer result was the search's failure; this inner test is for an archive without the
    // program, which is fatal, unlike a missing receipt below.
    if (!*executable) return no_executable();
    auto receipt_entry = find_file(*archive, receipt_file_name);
    if (!receipt_entry) return std::unexpected(receipt_entry.error());
    std::optional<std::string> receipt;
    if (*receipt_entry) receipt = read_receipt(*archive, **receipt_entry);
    // The executable is held as an index into the entries, not as a pointer, so it stays valid
    // when the archive is moved.
    return ReleaseFiles(std::move(*archive), **executable, std::move(receipt));
}

base::Result<void> ReleaseFiles::write_executable(const zip::Archive::Consumer& write) const {
    // Keeps the writer's own error apart, so that a full disk, say, is reported as such and not as
    // an archive without an executable.
    std::optional<base::Error> write_failure;
    auto read = archive_.read(archive_.entries()[executable_], max_unpacked_bytes,
                              [&](std::string_view piece) -> base::Result<void> {
                                  auto written = write(piece);
                                  if (!written) write_failure = written.error();
                                  // Handing the error back tells the archive's reader to stop.
                                  // Earlier pieces are already written by then, so after a failure
                                  // the caller has to discard its partial output.
                                  return written;
                              });
    if (write_failure) return std::unexpected(std::move(*write_failure));
    // Reached only when the writer reported no error, so the fault lies in unpacking the entry.
    if (!read) return no_executable();
    return {};
}

}  // namespace kiv
