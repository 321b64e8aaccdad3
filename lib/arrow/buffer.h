#pragma once
// Immutable bytes with shared ownership. A buffer is a view into memory that its owner keeps
// alive, so slices and zero-copy reads share one allocation.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

namespace arrow {

class Buffer {
  public:
    Buffer() = default;
    Buffer(std::shared_ptr<const void> owner, const std::byte* data, size_t size)
        : owner_(std::move(owner)), data_(data), size_(size) {}

    // Zero-filled memory aligned to 64 bytes, padded to a multiple of 64.
    static Buffer allocate(size_t size, std::byte** writable = nullptr);
    // The same, but only the padding past `size` is zeroed: for a caller that fills the first
    // `size` bytes itself at once (a read from a file), so that no page is written twice.
    static Buffer allocate_for_overwrite(size_t size, std::byte** writable);
    static Buffer copy_of(std::span<const std::byte> bytes);
    // Takes over the vector's bytes without copying them.
    static Buffer wrap(std::vector<std::byte> bytes);

    const std::byte* data() const { return data_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::span<const std::byte> bytes() const { return {data_, size_}; }
    template <typename T>
    const T* as() const {
        return reinterpret_cast<const T*>(data_);
    }

    Buffer slice(size_t offset, size_t size) const { return Buffer(owner_, data_ + offset, size); }

  private:
    std::shared_ptr<const void> owner_;
    const std::byte* data_ = nullptr;
    size_t size_ = 0;
};

// Grows like a vector, into 64-byte aligned memory, and hands its bytes over as a Buffer.
class BufferBuilder {
  public:
    void reserve(size_t capacity);
    // In the header, so that a builder's append of one value compiles to a copy and a compare.
    void append(const void* bytes, size_t size) {
        if (size_ + size > capacity_) reserve(size_ + size);
        if (size != 0) std::memcpy(data_ + size_, bytes, size);
        size_ += size;
    }
    void append_zeros(size_t size);
    template <typename T>
    void append_value(T value) {
        append(&value, sizeof value);
    }
    std::byte* data() { return data_; }
    const std::byte* data() const { return data_; }
    size_t size() const { return size_; }
    Buffer finish();

    BufferBuilder() = default;
    BufferBuilder(const BufferBuilder&) = delete;
    BufferBuilder& operator=(const BufferBuilder&) = delete;
    BufferBuilder(BufferBuilder&& other) noexcept;
    BufferBuilder& operator=(BufferBuilder&& other) noexcept;
    ~BufferBuilder();

  private:
    std::byte* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

}  // namespace arrow
