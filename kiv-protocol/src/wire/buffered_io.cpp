/*
 * Puts a buffer between callers and a pipe's descriptor. The reader serves bytes from the window
 * start_ to end_ and refills it only once it is used up; the writer collects small pieces until
 * flush or until the next piece doesn't fit.
 */
#include "kiv-protocol/src/wire/buffered_io.h"

#include <cstring>

namespace kiv {

base::Result<std::size_t> BufferedReader::read_some(std::span<std::byte> into) {
    if (into.empty()) return 0;
    if (start_ == end_) {
        // A large request bypasses the buffer instead of copying through it.
        if (into.size() >= buffer_.size()) return os::read_some(fd_.get(), into);
        // One read may return less than the buffer holds, so end_ marks what really arrived.
        auto n = os::read_some(fd_.get(), buffer_);
        if (!n) return n;
        start_ = 0;
        end_ = *n;
        if (end_ == 0) return 0;
    }
    std::size_t n = std::min(into.size(), end_ - start_);
    std::memcpy(into.data(), buffer_.data() + start_, n);
    start_ += n;
    return n;
}

base::Result<bool> BufferedReader::read_exact(std::span<std::byte> into) {
    while (!into.empty()) {
        auto n = read_some(into);
        if (!n) return std::unexpected(n.error());
        if (*n == 0) return false;
        into = into.subspan(*n);
    }
    return true;
}

BufferedWriter::~BufferedWriter() {
    if (fd_.valid()) (void)flush();
}

base::Result<void> BufferedWriter::write(std::span<const std::byte> bytes) {
    if (buffer_.size() + bytes.size() <= pipe_buffer_size) {
        buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
        return {};
    }
    // The older bytes must leave first, or a large piece written directly would overtake them.
    if (auto flushed = flush(); !flushed) return flushed;
    if (bytes.size() >= pipe_buffer_size) return os::write_all(fd_.get(), bytes);
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    return {};
}

base::Result<void> BufferedWriter::flush() {
    if (buffer_.empty()) return {};
    auto written = os::write_all(fd_.get(), buffer_);
    // Cleared even after a failed write, so a later flush, the destructor's included, doesn't send
    // these bytes again.
    buffer_.clear();
    return written;
}

}  // namespace kiv
