#include "kiv-protocol/src/wire/frame_memory.h"

#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

namespace kiv {

namespace {

struct Block {
    std::unique_ptr<std::byte[]> bytes;
    std::size_t capacity = 0;
};

// The bodies of a result's Arrow frames, a few MiB each, come back here once their batches are
// gone, and the next frames are read into them. Fresh memory costs a page fault per page on the
// reader thread and reaches the decoding thread cold: with the memory recycled, the host's
// execute path went from about a third of the raw pipe's throughput to above half.
class BlockPool {
  public:
    Block take(std::size_t size) {
        if (size < min_pooled) return fresh(size);
        {
            std::lock_guard lock(mutex_);
            auto best = blocks_.end();
            for (auto it = blocks_.begin(); it != blocks_.end(); ++it) {
                if (it->capacity >= size && (best == blocks_.end() || it->capacity < best->capacity))
                    best = it;
            }
            if (best != blocks_.end()) {
                Block block = std::move(*best);
                blocks_.erase(best);
                return block;
            }
        }
        return fresh((size + granule - 1) / granule * granule);
    }

    void give(Block block) {
        if (block.capacity < min_pooled || block.capacity > max_block) return;
        std::lock_guard lock(mutex_);
        if (blocks_.size() < max_blocks) blocks_.push_back(std::move(block));
    }

  private:
    // Smaller bodies are allocated as they come; larger ones are rounded up, so that frames of
    // about one size share blocks. At most `max_blocks` blocks of at most `max_block` are kept.
    static constexpr std::size_t min_pooled = 64 << 10;
    static constexpr std::size_t granule = 1 << 20;
    static constexpr std::size_t max_block = 8 << 20;
    static constexpr std::size_t max_blocks = 4;

    // `new std::byte[n]` leaves the bytes uninitialised: the pipe is read into them next.
    static Block fresh(std::size_t capacity) {
        return Block{std::unique_ptr<std::byte[]>(new std::byte[capacity]), capacity};
    }

    std::mutex mutex_;
    std::vector<Block> blocks_;
};

// Never destroyed, so that a buffer released while the program exits still finds it.
BlockPool& block_pool() {
    static auto* pool = new BlockPool;
    return *pool;
}

}  // namespace

FrameMemory::~FrameMemory() {
    if (bytes_) block_pool().give(Block{std::move(bytes_), capacity_});
}

void FrameMemory::grow(std::size_t size, std::size_t filled) {
    if (size <= capacity_) return;
    Block grown = block_pool().take(size);
    if (filled > 0) std::memcpy(grown.bytes.get(), bytes_.get(), filled);
    if (bytes_) block_pool().give(Block{std::move(bytes_), capacity_});
    bytes_ = std::move(grown.bytes);
    capacity_ = grown.capacity;
}

arrow::Buffer FrameMemory::finish(std::size_t size) && {
    const std::byte* data = bytes_.get();
    std::shared_ptr<const void> owner(
        bytes_.release(), [capacity = std::exchange(capacity_, 0)](std::byte* bytes) {
            block_pool().give(Block{std::unique_ptr<std::byte[]>(bytes), capacity});
        });
    return arrow::Buffer(std::move(owner), data, size);
}

}  // namespace kiv
