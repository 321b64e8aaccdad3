#pragma once
// Reading the parts of a zip archive (an xlsx package) in chunks, with a bound on how far a
// part may inflate: the sizes the archive states are not trusted.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "lib/base/result.h"

struct zip;

namespace sheets {

class ZipArchive {
  public:
    static base::Result<ZipArchive> open_file(const std::filesystem::path& path);
    // The bytes must outlive the archive.
    static base::Result<ZipArchive> open_bytes(std::string_view bytes);

    // Whether the archive holds the part; names compare without regard to ASCII case, as
    // package part names do.
    bool has(std::string_view name) const;

    // Hands the inflated bytes of the part to `consume` chunk by chunk. Fails when the part is
    // missing, is damaged, or inflates past `max_bytes`; a failure of `consume` ends the read.
    base::Result<void> read(std::string_view name, std::uint64_t max_bytes,
                            const std::function<base::Result<void>(std::string_view)>& consume) const;

    // Takes ownership of an open libzip archive.
    explicit ZipArchive(zip* archive) : archive_(archive) {}

  private:
    struct Closer {
        void operator()(zip* archive) const;
    };
    std::unique_ptr<zip, Closer> archive_;
};

}  // namespace sheets
