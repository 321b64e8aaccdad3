/*
 * Implements the two output sinks, one appending to a vector and one writing through a C file
 * handle. Both advance position_ only after the bytes have been accepted, so position() counts
 * what was written successfully. For the file sink a null file_ means closed, and every method
 * checks it.
 */
#include "lib/arrow/sink.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace arrow {

base::Result<void> ByteSink::write(std::span<const std::byte> bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    position_ += bytes.size();
    return {};
}

// Reserving at least double the capacity keeps repeated small hints from reallocating each time:
// with 90 bytes held, capacity 100 and a hint of 20, it reserves max(110, 200) = 200.
void ByteSink::expect(size_t bytes) {
    if (bytes_.capacity() - bytes_.size() < bytes)
        bytes_.reserve(std::max(bytes_.size() + bytes, bytes_.capacity() * 2));
}

base::Result<std::unique_ptr<FileSink>> FileSink::create(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return base::fail("can't create `" + path + "`: " + std::strerror(errno));
    return std::unique_ptr<FileSink>(new FileSink(file, path));
}

FileSink::~FileSink() {
    if (file_ != nullptr) std::fclose(file_);
}

base::Result<void> FileSink::write(std::span<const std::byte> bytes) {
    if (file_ == nullptr) return base::fail("can't write `" + path_ + "`: it is closed");
    // An empty buffer (a batch column without values) may have no memory behind it at all.
    if (bytes.empty()) return {};
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size())
        return base::fail("can't write `" + path_ + "`: " + std::strerror(errno));
    position_ += bytes.size();
    return {};
}

base::Result<void> FileSink::close() {
    if (file_ == nullptr) return {};
    std::FILE* file = file_;
    // Cleared before the result is known, because the handle is invalid even after a failed fclose
    // and the destructor must not close it again.
    file_ = nullptr;
    if (std::fclose(file) != 0) return base::fail("can't write `" + path_ + "`: " + std::strerror(errno));
    return {};
}

void FileSink::remove() {
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
    std::remove(path_.c_str());
}

}  // namespace arrow
