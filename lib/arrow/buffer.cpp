/*
 * Supplies the 64-byte aligned memory that buffers share and builders grow into. A builder holds
 * its block as a raw pointer and frees it itself until finish passes the block to a Buffer, whose
 * shared owner frees it after the last slice is gone. Blocks allocated here are sized in multiples
 * of 64, and the bytes past the used size are zeroed before a Buffer gets them.
 */
#include "lib/arrow/buffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace arrow {

namespace {

constexpr size_t alignment = 64;

// Rounds up to a multiple of 64: 1 and 64 give 64, 65 gives 128. 0 stays 0, which is why callers
// pass 1 for an empty buffer.
size_t padded(size_t size) { return (size + alignment - 1) / alignment * alignment; }

std::byte* allocate_aligned(size_t size) {
    void* memory = std::aligned_alloc(alignment, padded(size == 0 ? 1 : size));
    if (memory == nullptr) throw std::bad_alloc();
    return static_cast<std::byte*>(memory);
}

std::shared_ptr<const void> own(std::byte* memory) {
    return std::shared_ptr<const void>(memory, [](const void* p) { std::free(const_cast<void*>(p)); });
}

}  // namespace

Buffer Buffer::allocate(size_t size, std::byte** writable) {
    std::byte* memory = allocate_aligned(size);
    std::memset(memory, 0, padded(size == 0 ? 1 : size));
    if (writable != nullptr) *writable = memory;
    return Buffer(own(memory), memory, size);
}

Buffer Buffer::allocate_for_overwrite(size_t size, std::byte** writable) {
    std::byte* memory = allocate_aligned(size);
    // For a size of 100 the block has 128 bytes, and the last 28 are zeroed here.
    std::memset(memory + size, 0, padded(size == 0 ? 1 : size) - size);
    *writable = memory;
    return Buffer(own(memory), memory, size);
}

Buffer Buffer::copy_of(std::span<const std::byte> bytes) {
    std::byte* memory = nullptr;
    Buffer buffer = allocate_for_overwrite(bytes.size(), &memory);
    if (!bytes.empty()) std::memcpy(memory, bytes.data(), bytes.size());
    return buffer;
}

// The memory keeps the alignment the vector gave it and gains no padding, unlike that of the other
// factories.
Buffer Buffer::wrap(std::vector<std::byte> bytes) {
    auto owner = std::make_shared<const std::vector<std::byte>>(std::move(bytes));
    return Buffer(owner, owner->data(), owner->size());
}

void BufferBuilder::reserve(size_t capacity) {
    if (capacity <= capacity_) return;
    // At least doubling keeps many small appends from copying the bytes each time: growing from 64
    // to fit 65 gives 128.
    size_t grown = std::max(capacity, capacity_ * 2);
    // The new block is obtained before the old one is freed, so a bad_alloc leaves the builder as
    // it was.
    std::byte* memory = allocate_aligned(grown);
    if (size_ != 0) std::memcpy(memory, data_, size_);
    std::free(data_);
    data_ = memory;
    capacity_ = padded(grown);
}

void BufferBuilder::append_zeros(size_t size) {
    reserve(size_ + size);
    std::memset(data_ + size_, 0, size);
    size_ += size;
}

Buffer BufferBuilder::finish() {
    if (data_ == nullptr) return Buffer();
    std::memset(data_ + size_, 0, capacity_ - size_);
    Buffer result(own(data_), data_, size_);
    data_ = nullptr;
    size_ = capacity_ = 0;
    return result;
}

BufferBuilder::BufferBuilder(BufferBuilder&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

BufferBuilder& BufferBuilder::operator=(BufferBuilder&& other) noexcept {
    // Without this test a self-move would free the builder's own bytes.
    if (this != &other) {
        std::free(data_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
}

BufferBuilder::~BufferBuilder() { std::free(data_); }

}  // namespace arrow
