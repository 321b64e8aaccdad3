#pragma once
// Buffered reading and writing on a pipe's file descriptor (8 KiB buffers, as on the wire).

#include <cstddef>
#include <span>
#include <vector>

#include "lib/base/result.h"
#include "lib/os/fd.h"

namespace kiv {

inline constexpr std::size_t pipe_buffer_size = 8 * 1024;

class BufferedReader {
  public:
    explicit BufferedReader(os::Fd fd) : fd_(std::move(fd)), buffer_(pipe_buffer_size) {}

    // One read: the bytes already buffered, or a single read of the pipe; 0 at the end.
    base::Result<std::size_t> read_some(std::span<std::byte> into);
    // Fills `into` completely; false when the stream ended first.
    base::Result<bool> read_exact(std::span<std::byte> into);

  private:
    os::Fd fd_;
    std::vector<std::byte> buffer_;
    std::size_t start_ = 0;
    std::size_t end_ = 0;
};

class BufferedWriter {
  public:
    explicit BufferedWriter(os::Fd fd) : fd_(std::move(fd)) { buffer_.reserve(pipe_buffer_size); }
    BufferedWriter(BufferedWriter&&) = default;
    // Flushes what it holds (errors ignored) before the pipe is closed.
    ~BufferedWriter();

    // Bytes that don't fit in the buffer go straight to the pipe.
    base::Result<void> write(std::span<const std::byte> bytes);
    base::Result<void> flush();

  private:
    os::Fd fd_;
    std::vector<std::byte> buffer_;
};

}  // namespace kiv
