#pragma once
// What a release archive (a zip) brings: the executable and, when it holds one, the receipt.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "lib/base/result.h"
#include "lib/zip/archive.h"

namespace kiv {

// The executable's file name in a release archive: `kiv` with this platform's executable suffix.
std::string release_executable_name();

class ReleaseFiles {
  public:
    // For each of the two names, the one regular file entry whose safe path
    // (`zip::safe_entry_path`) ends in that name, in whatever folder (`SingleArchiveFile`: a link
    // or a folder of that name is passed over); the receipt read whole with its size and CRC-32
    // checked. Fails with "the update failed: bad archive: {}" when the bytes are no zip archive,
    // "the update failed: the archive holds more than one {name}" when two such files are there,
    // and "the update failed: the archive has no {}" without the executable; a receipt that is
    // missing or can't be read is none. The bytes must outlive this object.
    static base::Result<ReleaseFiles> open(std::string_view archive_bytes);

    const std::optional<std::string>& receipt() const { return receipt_; }

    // Hands the executable's bytes to `write` piece by piece, so that it is never held whole.
    // Fails with the failure of `write`, which ends the read, or with "the update failed: the
    // archive has no {}" when the entry can't be read to its end with its size and CRC-32 right.
    base::Result<void> write_executable(const zip::Archive::Consumer& write) const;

  private:
    ReleaseFiles(zip::Archive archive, std::size_t executable, std::optional<std::string> receipt)
        : archive_(std::move(archive)), executable_(executable), receipt_(std::move(receipt)) {}

    zip::Archive archive_;
    std::size_t executable_;  // the entry's place among the archive's entries
    std::optional<std::string> receipt_;
};

}  // namespace kiv
