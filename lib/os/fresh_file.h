#pragma once
// Writing a file afresh with the permission bits it must have, such as a downloaded executable
// before it is renamed into place.

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string_view>

#include "lib/base/result.h"
#include "lib/os/atomic_write.h"
#include "lib/os/fd.h"
#include "lib/os/scratch_file.h"

namespace os {

// A file written piece by piece, so that a large one is never held whole. `create` removes
// whatever has that name (a link included, so nothing is written through one), creates the file
// exclusively and sets exactly `mode` whatever the umask. Unless `finish` succeeds, the file is
// removed again when this object goes, so no partial file stays behind.
class FreshFile {
  public:
    static std::expected<FreshFile, IoError> create(const std::filesystem::path& path, mode_t mode);

    FreshFile(FreshFile&& other) noexcept;
    FreshFile& operator=(FreshFile&&) = delete;
    FreshFile(const FreshFile&) = delete;
    FreshFile& operator=(const FreshFile&) = delete;
    ~FreshFile();

    std::expected<void, IoError> write(std::string_view bytes);

    // Flushes the content to disk and closes the file, which then stays.
    std::expected<void, IoError> finish();

  private:
    FreshFile(std::filesystem::path path, Fd file) : path_(std::move(path)), file_(std::move(file)) {}

    std::filesystem::path path_;  // empty once the file stays (or this object was moved from)
    Fd file_;
};

// The whole content in one go, as above. Fails with the system's error text.
base::Result<void> write_fresh_file(const std::filesystem::path& path, std::string_view content, mode_t mode);

// The content of a scratch file, as above.
std::expected<void, IoError> copy_to_fresh_file(const ScratchFile& content, const std::filesystem::path& path,
                                                mode_t mode);

}  // namespace os
