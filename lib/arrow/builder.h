#pragma once
// Builders of nullable arrays for the types a program most often makes itself: Utf8, Int64, Float64,
// Boolean and Date32. Each appends in one pass and hands over an array whose validity
// bitmap is left out when no entry is null.

#include "lib/arrow/array.h"
#include "lib/arrow/buffer.h"
#include "lib/base/result.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace arrow {

class ValidityBuilder {
  public:
    // In the header, as every value of every builder passes here.
    void append(bool valid) {
        if ((length_ & 7) == 0) bits_.append_value(uint8_t{0});
        if (valid)
            bits_.data()[length_ >> 3] |= std::byte{static_cast<uint8_t>(1u << (length_ & 7))};
        else
            ++null_count_;
        ++length_;
    }
    int64_t length() const { return length_; }
    int64_t null_count() const { return null_count_; }
    // The validity bitmap, or an empty buffer when no entry is null.
    Buffer finish();
    // The bits as they are, for a bitmap of values.
    Buffer finish_bitmap();

  private:
    BufferBuilder bits_;
    int64_t length_ = 0;
    int64_t null_count_ = 0;
};

template <typename T>
class FixedWidthBuilder {
  public:
    void append(T value) {
        validity_.append(true);
        values_.append_value(value);
    }
    void append_null() {
        validity_.append(false);
        values_.append_value(T{});
    }
    int64_t length() const { return validity_.length(); }
    ArrayData finish() {
        ArrayData array;
        array.length = validity_.length();
        array.null_count = validity_.null_count();
        array.buffers = {validity_.finish(), values_.finish()};
        return array;
    }

  private:
    ValidityBuilder validity_;
    BufferBuilder values_;
};

using Int64Builder = FixedWidthBuilder<int64_t>;
using Float64Builder = FixedWidthBuilder<double>;
using Date32Builder = FixedWidthBuilder<int32_t>;  // days since 1970-01-01

class BooleanBuilder {
  public:
    void append(bool value);
    void append_null();
    int64_t length() const { return validity_.length(); }
    ArrayData finish();

  private:
    ValidityBuilder validity_;
    ValidityBuilder values_;
};

// Utf8 with 32-bit offsets: the texts of one array total at most 2147483647 bytes. The bytes
// are appended as given; a caller whose texts come from outside checks them all at once with
// `first_invalid_text`, which is far cheaper than a check per text.
class Utf8Builder {
  public:
    void append(std::string_view text);
    void append_null();
    int64_t length() const { return validity_.length(); }
    // The first entry, from entry `from` on, whose bytes are not valid UTF-8.
    std::optional<int64_t> first_invalid_text(int64_t from = 0) const;
    base::Result<ArrayData> finish();

  private:
    ValidityBuilder validity_;
    BufferBuilder offsets_;
    BufferBuilder data_;
    bool overflowed_ = false;
};

}  // namespace arrow
