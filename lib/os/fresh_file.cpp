#include "lib/os/fresh_file.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "lib/os/fd.h"

namespace os {

base::Result<void> write_fresh_file(const std::filesystem::path& path, std::string_view content,
                                    mode_t mode) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return base::fail(error_text(errno));
    Fd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!file.valid()) return base::fail(error_text(errno));
    if (::fchmod(file.get(), mode) != 0) return base::fail(error_text(errno));
    auto written = write_all(file.get(), std::as_bytes(std::span(content.data(), content.size())));
    if (!written) return written;
    if (::fsync(file.get()) != 0) return base::fail(error_text(errno));
    if (::close(file.release()) != 0) return base::fail(error_text(errno));
    return {};
}

}  // namespace os
