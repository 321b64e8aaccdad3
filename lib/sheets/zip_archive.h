#pragma once
// The parts of an xlsx package, read through our zip reader with a bound on how far a part may
// inflate: the sizes the archive states are not trusted.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "lib/base/result.h"
#include "lib/sheets/limits.h"
#include "lib/zip/archive.h"

namespace sheets {

class ZipArchive {
  public:
    // Reads the whole file, which may be no larger than `limits.max_file_bytes`.
    static base::Result<ZipArchive> open_file(const std::filesystem::path& path, const Limits& limits);
    // The bytes must outlive the archive.
    static base::Result<ZipArchive> open_bytes(std::string_view bytes);

    // Whether the archive holds the part; names compare without regard to ASCII case, as
    // package part names do.
    bool has(std::string_view name) const;

    // Hands the inflated bytes of the part to `consume` chunk by chunk. Fails when the part is
    // missing, is damaged, or inflates past `max_bytes`; a failure of `consume` ends the read.
    base::Result<void> read(std::string_view name, std::uint64_t max_bytes,
                            const std::function<base::Result<void>(std::string_view)>& consume) const;

  private:
    ZipArchive(std::unique_ptr<const std::string> owned, zip::Archive archive)
        : owned_(std::move(owned)), archive_(std::move(archive)) {}

    std::unique_ptr<const std::string> owned_;  // the file's bytes, which `archive_` reads
    zip::Archive archive_;
};

}  // namespace sheets
