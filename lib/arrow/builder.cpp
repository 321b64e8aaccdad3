/*
 * Collects values in one pass and hands them over as the buffers of an array, validity bitmap
 * first. The builders append a validity bit and a value slot for each entry, null or not, so that
 * the buffers stay in step. Finishing moves the bytes out but leaves the counts as they are, so a
 * builder makes one array and takes no entries afterwards.
 */
#include "lib/arrow/builder.h"

#include <limits>

#include "lib/text/utf8.h"

namespace arrow {

// The bits are taken out of the builder even when they are then dropped for want of nulls.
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
    // values_ counts each false as a null, so finish() would drop the bitmap when all values are
    // true; finish_bitmap() keeps it.
    array.buffers = {validity_.finish(), values_.finish_bitmap()};
    return array;
}

void Utf8Builder::append(std::string_view text) {
    if (offsets_.size() == 0) offsets_.append_value(int32_t{0});
    validity_.append(true);
    // Subtracting from the limit can't wrap, as data_ never grows past it. With 2147483640 bytes
    // held, a text of 8 exceeds the 7 left: it is not stored, its entry gets an empty range, and
    // finish() fails.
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

std::optional<int64_t> Utf8Builder::first_invalid_text(int64_t from) const {
    int64_t length = validity_.length();
    if (from >= length) return std::nullopt;
    const auto* offsets = reinterpret_cast<const int32_t*>(offsets_.data());
    const auto* bytes = reinterpret_cast<const char*>(data_.data());
    auto text = [&](int64_t first, int64_t last) {
        return std::string_view(bytes + offsets[first], static_cast<size_t>(offsets[last] - offsets[first]));
    };
    // Texts that lie back to back are each valid when their whole range is and none of them
    // starts inside a character; only a failure looks at them one by one.
    bool whole = text::is_valid_utf8(text(from, length));
    // Catches a character split between entries: C3 and A9 are valid together but not apart.
    // Trailing empty texts start at the end of the data, where there is no byte to read.
    for (int64_t i = from + 1; whole && i < length; ++i)
        whole = !(offsets[i] < offsets[length] && text::is_utf8_continuation(bytes[offsets[i]]));
    if (whole) return std::nullopt;
    for (int64_t i = from; i < length; ++i)
        if (!text::is_valid_utf8(text(i, i + 1))) return i;
    return std::nullopt;
}

base::Result<ArrayData> Utf8Builder::finish() {
    if (overflowed_) return base::fail("the texts of a Utf8 array total more than 2147483647 bytes");
    // An array of n entries has n + 1 offsets, so an empty one still needs its single 0.
    if (offsets_.size() == 0) offsets_.append_value(int32_t{0});
    ArrayData array;
    array.length = validity_.length();
    array.null_count = validity_.null_count();
    array.buffers = {validity_.finish(), offsets_.finish(), data_.finish()};
    return array;
}

}  // namespace arrow
