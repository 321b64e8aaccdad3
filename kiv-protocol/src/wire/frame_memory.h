#pragma once
// The memory a frame body is read into: not initialised first, grown as the bytes arrive, and
// recycled for later frames once nothing decoded from it is held any longer.

#include <cstddef>
#include <memory>

#include "lib/arrow/buffer.h"

namespace kiv {

class FrameMemory {
  public:
    FrameMemory() = default;
    FrameMemory(FrameMemory&&) = default;
    FrameMemory& operator=(FrameMemory&&) = delete;
    ~FrameMemory();

    // Room for at least `size` bytes, keeping the first `filled`; the others are not initialised.
    void grow(std::size_t size, std::size_t filled);
    std::byte* data() { return bytes_.get(); }

    // The first `size` bytes as a buffer that owns the memory.
    arrow::Buffer finish(std::size_t size) &&;

  private:
    std::unique_ptr<std::byte[]> bytes_;
    std::size_t capacity_ = 0;
};

}  // namespace kiv
