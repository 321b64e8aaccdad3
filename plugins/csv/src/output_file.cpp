/*
 * Writes a file under a temporary name and moves it into place at the end. `create` opens the
 * temporary file, the caller writes through `stream`, and `commit` closes and renames it. Without
 * a successful `commit` the destructor deletes the temporary file, and whatever was at the path
 * before stays untouched.
 */
#include "plugins/csv/src/output_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <fmt/format.h>

namespace csv_plugin {

namespace {

// For /data/out.csv and process 4711 this gives /data/.out.csv.4711.part. Staying in the same
// directory keeps the rename within one file system, which `rename` needs.
std::string temporary_path(const std::string& path) {
    std::filesystem::path target(path);
    auto name = fmt::format(".{}.{}.part", target.filename().string(), ::getpid());
    return (target.parent_path() / name).string();
}

}  // namespace

base::Result<OutputFile> OutputFile::create(std::string path) {
    if (std::filesystem::path(path).filename().empty())
        return base::fail(fmt::format("{} has no file name", path));
    std::string temporary = temporary_path(path);
    // The "x" makes the open fail when the temporary name already exists, rather than truncating
    // that file.
    std::FILE* file = std::fopen(temporary.c_str(), "wbx");
    if (!file) return base::fail(fmt::format("can't create {}: {}", temporary, std::strerror(errno)));
    return OutputFile(file, std::move(path), std::move(temporary));
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : file_(std::exchange(other.file_, nullptr)),
      path_(std::move(other.path_)),
      temporary_(std::exchange(other.temporary_, {})) {}

OutputFile::~OutputFile() {
    if (file_) std::fclose(file_);
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

base::Result<void> OutputFile::commit() {
    // `fclose` ends the stream even when it fails, so `file_` is cleared first to keep the
    // destructor from closing it twice. Its result counts because buffered data may be written at
    // this point.
    int closed = std::fclose(std::exchange(file_, nullptr));
    if (closed != 0) return base::fail(fmt::format("can't write {}: {}", path_, std::strerror(errno)));
    if (std::rename(temporary_.c_str(), path_.c_str()) != 0)
        return base::fail(fmt::format("can't write {}: {}", path_, std::strerror(errno)));
    // Reached only after the rename; on the failures above the name is still set and the
    // destructor deletes the temporary file.
    temporary_.clear();
    return {};
}

}  // namespace csv_plugin
