#pragma once
// A vector whose copies share their items until one of them is changed: an alias repeats the
// subtree of its anchor by sharing it instead of copying it. Reading never copies; the first
// change to a shared vector gives it items of its own. Copies may live in different threads.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <utility>
#include <vector>

namespace yaml {

template <class T>
class SharedVector {
  public:
    using value_type = T;
    using size_type = std::size_t;
    using iterator = T*;
    using const_iterator = const T*;

    SharedVector() noexcept = default;
    SharedVector(std::vector<T> items) {
        if (!items.empty()) block_ = new Block{{1}, std::move(items)};
    }
    SharedVector(std::initializer_list<T> items) : SharedVector(std::vector<T>(items)) {}
    SharedVector(const SharedVector& other) noexcept : block_(other.block_) {
        if (block_ != nullptr) block_->owners.fetch_add(1, std::memory_order_relaxed);
    }
    SharedVector(SharedVector&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
    SharedVector& operator=(const SharedVector& other) noexcept {
        SharedVector copy(other);
        std::swap(block_, copy.block_);
        return *this;
    }
    SharedVector& operator=(SharedVector&& other) noexcept {
        SharedVector taken(std::move(other));
        std::swap(block_, taken.block_);
        return *this;
    }
    ~SharedVector() { release(); }

    // Reading
    size_type size() const { return block_ == nullptr ? 0 : block_->items.size(); }
    bool empty() const { return size() == 0; }
    const T* data() const { return block_ == nullptr ? nullptr : block_->items.data(); }
    const_iterator begin() const { return data(); }
    const_iterator end() const { return data() + size(); }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }
    const T& operator[](size_type i) const { return block_->items[i]; }
    const T& at(size_type i) const {
        if (i >= size()) throw std::out_of_range("SharedVector::at");
        return (*this)[i];
    }
    const T& front() const { return block_->items.front(); }
    const T& back() const { return block_->items.back(); }

    // Changing: each gives a shared vector items of its own first.
    iterator begin() { return own().data(); }
    iterator end() {
        std::vector<T>& items = own();
        return items.data() + items.size();
    }
    T& operator[](size_type i) { return own()[i]; }
    T& at(size_type i) { return own().at(i); }
    T& front() { return own().front(); }
    T& back() { return own().back(); }
    void push_back(const T& item) { own().push_back(item); }
    void push_back(T&& item) { own().push_back(std::move(item)); }
    template <class... Args>
    T& emplace_back(Args&&... args) {
        return own().emplace_back(std::forward<Args>(args)...);
    }
    void pop_back() { own().pop_back(); }
    void reserve(size_type n) { own().reserve(n); }
    void clear() { release(); }
    // Removes [first, last); the positions are taken before the items become this vector's own.
    iterator erase(const_iterator first, const_iterator last) {
        const std::ptrdiff_t from = first - data(), count = last - first;
        std::vector<T>& items = own();
        const auto removed = items.erase(items.begin() + from, items.begin() + from + count);
        return items.data() + (removed - items.begin());
    }
    iterator erase(const_iterator at) { return erase(at, at + 1); }

  private:
    struct Block {
        std::atomic<std::uint32_t> owners;
        std::vector<T> items;
    };

    std::vector<T>& own() {
        if (block_ == nullptr) {
            block_ = new Block{{1}, {}};
        } else if (block_->owners.load(std::memory_order_acquire) != 1) {
            Block* copy = new Block{{1}, block_->items};
            release();
            block_ = copy;
        }
        return block_->items;
    }
    void release() noexcept {
        Block* block = std::exchange(block_, nullptr);
        if (block != nullptr && block->owners.fetch_sub(1, std::memory_order_acq_rel) == 1) delete block;
    }

    Block* block_ = nullptr;
};

// std::erase_if for a shared vector: removes the items the predicate holds for, keeping order.
template <class T, class Predicate>
std::size_t erase_if(SharedVector<T>& items, Predicate predicate) {
    const auto kept_end = std::remove_if(items.begin(), items.end(), predicate);
    const std::size_t removed = static_cast<std::size_t>(items.end() - kept_end);
    items.erase(kept_end, items.end());
    return removed;
}

}  // namespace yaml
