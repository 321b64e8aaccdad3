#pragma once
// Arrays built straight from their buffers, for tests that need every type and exact bytes.

#include "lib/arrow/array.h"
#include "lib/arrow/buffer.h"

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace arrow::testing {

template <typename T>
Buffer buffer_of(std::initializer_list<T> values) {
    std::vector<T> v(values);
    return Buffer::copy_of({reinterpret_cast<const std::byte*>(v.data()), v.size() * sizeof(T)});
}

inline Buffer text_of(std::string_view text) {
    return Buffer::copy_of({reinterpret_cast<const std::byte*>(text.data()), text.size()});
}

// Three entries, the last one null.
inline Buffer last_null() { return buffer_of<uint8_t>({0b011}); }

inline ArrayData array_of(int64_t length, int64_t nulls, std::vector<Buffer> buffers,
                          std::vector<ArrayData> children = {}) {
    ArrayData array;
    array.length = length;
    array.null_count = nulls;
    array.buffers = std::move(buffers);
    array.children = std::move(children);
    return array;
}

inline ArrayData int32s(std::initializer_list<int32_t> values) {
    return array_of(values.size(), 0, {Buffer(), buffer_of<int32_t>(values)});
}

}  // namespace arrow::testing
