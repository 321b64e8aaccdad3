#include "lib/arrow/builder.h"

#include <limits>

namespace arrow {

void ValidityBuilder::append(bool valid) {
    if ((length_ & 7) == 0) bits_.append_value(uint8_t{0});
    if (valid)
        bits_.data()[length_ >> 3] |= std::byte{static_cast<uint8_t>(1u << (length_ & 7))};
    else
        ++null_count_;
    ++length_;
}

Buffer ValidityBuilder::finish() {
    Buffer bits = bits_.finish();
    return null_count_ == 0 ? Buffer() : bits;
}

Buffer ValidityBuilder::finish_bitmap() { return bits_.finish(); }

void BooleanBuilder::append(bool value) {
    validity_.append(true);
    values_.append(value);
}

void BooleanBuilder::append_null() {
    validity_.append(false);
    values_.append(false);
}

ArrayData BooleanBuilder::finish() {
    ArrayData array;
    array.length = validity_.length();
    array.null_count = validity_.null_count();
    array.buffers = {validity_.finish(), values_.finish_bitmap()};
    return array;
}

void Utf8Builder::append(std::string_view text) {
    if (offsets_.size() == 0) offsets_.append_value(int32_t{0});
    validity_.append(true);
    if (text.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()) - data_.size()) {
        overflowed_ = true;
    } else {
        data_.append(text.data(), text.size());
    }
    offsets_.append_value(static_cast<int32_t>(data_.size()));
}

void Utf8Builder::append_null() {
    if (offsets_.size() == 0) offsets_.append_value(int32_t{0});
    validity_.append(false);
    offsets_.append_value(static_cast<int32_t>(data_.size()));
}

base::Result<ArrayData> Utf8Builder::finish() {
    if (overflowed_) return base::fail("the texts of a Utf8 array total more than 2147483647 bytes");
    if (offsets_.size() == 0) offsets_.append_value(int32_t{0});
    ArrayData array;
    array.length = validity_.length();
    array.null_count = validity_.null_count();
    array.buffers = {validity_.finish(), offsets_.finish(), data_.finish()};
    return array;
}

}  // namespace arrow
