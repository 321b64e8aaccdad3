// Validation of arrays that come from outside: nothing here trusts a length, an offset or an
// index before it has been compared with the buffer it points into.

#include "lib/arrow/array.h"
#include "lib/text/utf8.h"

#include <cstring>
#include <limits>
#include <string>

namespace arrow {

namespace {

using base::fail;
using Check = base::Result<void>;

std::string num(int64_t value) { return std::to_string(value); }

// length * width bytes, or -1 when that overflows.
int64_t bytes_for(int64_t length, int64_t width) {
    // Dividing the limit avoids doing the very multiplication that could overflow. For width 8 the
    // limit is 2^60 - 1, so a length of 2^60 gives -1. Width 0 is let through first, as it can't
    // be a divisor. The length must not be negative, which validate_array checks at the start.
    if (width != 0 && length > std::numeric_limits<int64_t>::max() / width) return -1;
    return length * width;
}

// A negative count is the overflow mark of bytes_for and fails whatever the buffer holds. A buffer
// longer than needed is accepted, so padding does no harm.
Check need_bytes(const Buffer& buffer, int64_t bytes, const char* what) {
    if (bytes < 0 || buffer.size() < static_cast<uint64_t>(bytes))
        return fail(std::string("the ") + what + " buffer holds " + num(buffer.size()) +
                    " bytes, fewer than the " + (bytes < 0 ? "overflowing" : num(bytes)) +
                    " its length needs");
    return {};
}

// Makes the declared null count exact, not just plausible, because later checks use it as a
// shortcut: check_binary skips the search for nulls when it is 0, and map keys and run ends are
// judged by it alone.
Check check_validity(const DataType& type, const ArrayData& array) {
    if (type.id == TypeId::Null) {
        if (array.null_count != array.length) return fail("a Null array's null count must equal its length");
        return {};
    }
    if (!has_validity_buffer(type)) {
        if (array.null_count != 0) return fail("a union or run-end encoded array has no nulls of its own");
        return {};
    }
    const Buffer& bits = array.buffers[0];
    // A missing bitmap means that every entry is valid, so only a null count of 0 agrees with it.
    if (bits.empty()) {
        if (array.null_count != 0)
            return fail("the null count is " + num(array.null_count) + " but there is no validity bitmap");
        return {};
    }
    // One bit per entry, rounded up to whole bytes: 10 entries need (10 + 7) / 8 = 2. The size has
    // to be checked before the bits are counted.
    if (auto ok = need_bytes(bits, (array.length + 7) / 8, "validity"); !ok) return ok;
    // A set bit marks a valid entry, so the nulls are what remains: 10 entries with 8 set bits
    // have 2.
    int64_t nulls = array.length - count_set_bits(bits.data(), array.length);
    if (nulls != array.null_count)
        return fail("the null count is " + num(array.null_count) + " but the validity bitmap has " +
                    num(nulls) + " nulls");
    return {};
}

// Meant for the value checks, which run after check_validity has measured the bitmap against the
// length.
bool valid_entry(const DataType& type, const ArrayData& array, int64_t i) { return !is_null(type, array, i); }

// Shows that every offset lies between 0 and target_size: the first isn't negative, none is
// smaller than the one before, and the last is within the target. Offsets 0, 3, 5 describe two
// entries and fit a target of 5 or more. The first offset may be above 0.
template <typename Offset>
Check check_offsets(const ArrayData& array, const Buffer& offsets, int64_t target_size, const char* target) {
    // An empty array may come without any offsets, so callers must not read even the first offset
    // when the length is 0.
    if (array.length == 0 && offsets.empty()) return {};
    // There is one offset more than there are entries, since each entry ends where the next
    // begins.
    if (auto ok = need_bytes(offsets, bytes_for(array.length + 1, sizeof(Offset)), "offsets"); !ok) return ok;
    const Offset* values = offsets.as<Offset>();
    if (values[0] < 0) return fail("the first offset is negative");
    for (int64_t i = 0; i < array.length; ++i)
        if (values[i + 1] < values[i])
            return fail("offset " + num(i + 1) + " is smaller than the one before it");
    if (static_cast<int64_t>(values[array.length]) > target_size)
        return fail("the last offset " + num(values[array.length]) + " is beyond the " + target + " size " +
                    num(target_size));
    return {};
}

// The texts of entries [first, last) lie back to back: when their whole range is valid, each
// one is too unless it starts inside a character.
template <typename Offset>
Check check_texts(const Offset* offsets, const char* text, int64_t first, int64_t last) {
    int64_t begin = offsets[first], end = offsets[last];
    // One pass over the joined range is not enough by itself. The two bytes C3 A9 form one
    // character; if offsets 0, 1, 2 split them into two texts, the range is valid but neither text
    // is.
    if (!text::is_valid_utf8(std::string_view(text + begin, end - begin)))
        return fail("a text is not valid UTF-8");
    // Looking at the first byte of each later entry finds such splits. The comparison with end
    // comes first because an empty entry at the end of the range has no byte of its own to read.
    for (int64_t i = first + 1; i < last; ++i)
        if (offsets[i] < end && text::is_utf8_continuation(text[offsets[i]]))
            return fail("text " + num(i) + " is not valid UTF-8");
    return {};
}

// The offsets are checked for every type that comes here; the contents only for UTF-8 types, and
// only when the caller asked for it. The offsets check must come first, since check_texts reads
// the data through them.
template <typename Offset>
Check check_binary(const DataType& type, const ArrayData& array, Texts texts) {
    const Buffer& data = array.buffers[2];
    if (auto ok = check_offsets<Offset>(array, array.buffers[1], data.size(), "data"); !ok) return ok;
    if (!is_utf8(type.id) || texts == Texts::unchecked || array.length == 0) return {};
    const Offset* offsets = array.buffers[1].as<Offset>();
    const char* text = data.as<char>();
    if (array.null_count == 0) return check_texts(offsets, text, 0, array.length);
    // The bytes under a null entry are unspecified, so only runs of valid entries are text.
    for (int64_t first = 0; first < array.length;) {
        // Walks from one run of valid entries to the next. With only entry 2 null out of four,
        // check_texts gets the ranges [0, 2) and [3, 4).
        if (!valid_entry(type, array, first)) {
            ++first;
            continue;
        }
        int64_t last = first + 1;
        while (last < array.length && valid_entry(type, array, last)) ++last;
        if (auto ok = check_texts(offsets, text, first, last); !ok) return ok;
        first = last;
    }
    return {};
}

// Each view takes 16 bytes: a 4-byte length, then up to 12 bytes of the value itself or, for
// longer values, a 4-byte prefix, a buffer index and an offset. Null entries are skipped, so their
// views may hold anything.
Check check_views(const DataType& type, const ArrayData& array, Texts texts) {
    if (auto ok = need_bytes(array.buffers[1], bytes_for(array.length, 16), "views"); !ok) return ok;
    const std::byte* views = array.buffers[1].data();
    // Validity and views take the first two places and the data buffers follow, so index 0 in a
    // view means buffers[2].
    size_t data_buffers = array.buffers.size() - 2;
    for (int64_t i = 0; i < array.length; ++i) {
        if (!valid_entry(type, array, i)) continue;
        const std::byte* view = views + i * 16;
        int32_t size, index, offset;
        // The fields are copied out with memcpy, which puts no demand on the alignment of the
        // views buffer.
        std::memcpy(&size, view, 4);
        if (size < 0) return fail("view " + num(i) + " has a negative length");
        std::string_view value;
        if (size <= 12) {
            value = std::string_view(reinterpret_cast<const char*>(view + 4), size);
        } else {
            std::memcpy(&index, view + 8, 4);
            std::memcpy(&offset, view + 12, 4);
            if (index < 0 || static_cast<size_t>(index) >= data_buffers)
                return fail("view " + num(i) + " names data buffer " + num(index) + " of " +
                            num(data_buffers));
            const Buffer& data = array.buffers[2 + index];
            // Offset and size are both known not to be negative here, and widening to 64 bits
            // before adding keeps the sum of two 32-bit numbers from wrapping.
            if (offset < 0 || static_cast<uint64_t>(offset) + size > data.size())
                return fail("view " + num(i) + " reaches beyond its data buffer");
            value = std::string_view(data.as<char>() + offset, size);
            // The prefix repeats the first four bytes of the value, so that comparisons can often
            // be settled without the data buffer; a differing copy would make them wrong. The
            // value has over 12 bytes here, so four can be read.
            if (std::memcmp(value.data(), view + 4, 4) != 0)
                return fail("view " + num(i) + " has a prefix that differs from its data");
        }
        if (is_utf8(type.id) && texts == Texts::checked && !text::is_valid_utf8(value))
            return fail("text " + num(i) + " is not valid UTF-8");
    }
    return {};
}

// Must pass before fields and children are walked in step, since the loops index both lists with
// the same number.
Check check_child_count(const DataType& type, const ArrayData& array) {
    if (array.children.size() != type.fields.size())
        return fail("the array has " + num(array.children.size()) + " children where its type has " +
                    num(type.fields.size()));
    return {};
}

// Runs the whole validation on the child. A failure deep inside passes through here at each level
// of nesting, and each level adds the name of its child to the message.
Check check_child(const DataType& type, const ArrayData& array, size_t index, Texts texts) {
    if (auto ok = validate_array(type.fields[index].type, array.children[index], texts); !ok)
        return fail(base::with_context("child `" + type.fields[index].name + "`", ok.error()).message);
    return {};
}

// min_length is a lower bound, not an exact length: a struct or sparse union passes its own
// length, and a child with more entries is accepted. Callers that bound their references into the
// child separately pass 0.
Check check_children(const DataType& type, const ArrayData& array, int64_t min_length, Texts texts) {
    if (auto ok = check_child_count(type, array); !ok) return ok;
    for (size_t i = 0; i < array.children.size(); ++i) {
        if (array.children[i].length < min_length)
            return fail("child `" + type.fields[i].name + "` has " + num(array.children[i].length) +
                        " entries, fewer than the " + num(min_length) + " needed");
        if (auto ok = check_child(type, array, i, texts); !ok) return ok;
    }
    return {};
}

template <typename Offset>
Check check_list_views(const DataType& type, const ArrayData& array, Texts texts) {
    int64_t need = bytes_for(array.length, sizeof(Offset));
    if (auto ok = need_bytes(array.buffers[1], need, "offsets"); !ok) return ok;
    if (auto ok = need_bytes(array.buffers[2], need, "sizes"); !ok) return ok;
    if (auto ok = check_children(type, array, 0, texts); !ok) return ok;
    const Offset* offsets = array.buffers[1].as<Offset>();
    const Offset* sizes = array.buffers[2].as<Offset>();
    int64_t child_length = array.children[0].length;
    for (int64_t i = 0; i < array.length; ++i) {
        if (!valid_entry(type, array, i)) continue;
        // Views may overlap or come in any order, so each is checked by itself rather than against
        // its neighbour. With 10 child entries and size 4, offset 6 passes and 7 fails.
        // Subtracting the size, already known not to be negative, avoids a sum that could overflow
        // the offset type.
        if (offsets[i] < 0 || sizes[i] < 0 || static_cast<int64_t>(offsets[i]) > child_length - sizes[i])
            return fail("list view " + num(i) + " reaches beyond its child");
    }
    return {};
}

template <typename Offset>
Check check_list(const DataType& type, const ArrayData& array, Texts texts) {
    if (auto ok = check_child_count(type, array); !ok) return ok;
    if (auto ok = check_offsets<Offset>(array, array.buffers[1], array.children[0].length, "child"); !ok)
        return ok;
    if (type.id == TypeId::Map) {
        const DataType& entries = type.item().type;
        if (entries.id != TypeId::Struct || entries.fields.size() != 2)
            return fail("a map's entries must be a struct of a key and a value");
        // The child isn't validated yet, so its own count of children is tested before the key is
        // touched; a wrong count is left for check_child to report. That call also compares the
        // key's declared null count with its bitmap.
        if (array.children[0].children.size() == 2 && array.children[0].children[0].null_count != 0)
            return fail("a map key is null");
    }
    return check_child(type, array, 0, texts);
}

template <typename Index>
Check check_indices(const ArrayData& array, const DataType& type, int64_t dictionary_length) {
    const Index* indices = array.buffers[1].as<Index>();
    for (int64_t i = 0; i < array.length; ++i) {
        if (!valid_entry(type, array, i)) continue;
        // The comparison with 0 matters for signed index types only. An empty dictionary refuses
        // every valid index, so such an array passes only if all its entries are null.
        if (indices[i] < 0 || static_cast<int64_t>(indices[i]) >= dictionary_length)
            return fail("dictionary index " + num(static_cast<int64_t>(indices[i])) + " at entry " + num(i) +
                        " is outside the dictionary of " + num(dictionary_length));
    }
    return {};
}

// The order matters: the index type and buffer come before any index is read, and the dictionary
// is itself validated before its length serves as the limit for the indices.
Check check_dictionary(const DataType& type, const ArrayData& array, Texts texts) {
    const DataType& index = type.index_type();
    if (!is_integer(index.id)) return fail("a dictionary index type must be an integer");
    if (auto ok = need_bytes(array.buffers[1], bytes_for(array.length, fixed_byte_width(index)), "indices");
        !ok)
        return ok;
    if (!array.dictionary) return fail("the dictionary is missing");
    if (auto ok = validate_array(type.value_type(), *array.dictionary, texts); !ok)
        return fail(base::with_context("dictionary", ok.error()).message);
    int64_t size = array.dictionary->length;
    switch (index.id) {
        case TypeId::Int8:
            return check_indices<int8_t>(array, type, size);
        case TypeId::UInt8:
            return check_indices<uint8_t>(array, type, size);
        case TypeId::Int16:
            return check_indices<int16_t>(array, type, size);
        case TypeId::UInt16:
            return check_indices<uint16_t>(array, type, size);
        case TypeId::Int32:
            return check_indices<int32_t>(array, type, size);
        case TypeId::UInt32:
            return check_indices<uint32_t>(array, type, size);
        case TypeId::Int64:
            return check_indices<int64_t>(array, type, size);
        default: {
            // UInt64 indices above the int64 range are outside any dictionary.
            const uint64_t* indices = array.buffers[1].as<uint64_t>();
            // The dictionary's length is known not to be negative by now, so the cast to unsigned
            // keeps its value. Casting the index to signed instead would turn 2^63 into a negative
            // number.
            for (int64_t i = 0; i < array.length; ++i)
                if (valid_entry(type, array, i) && indices[i] >= static_cast<uint64_t>(size))
                    return fail("dictionary index at entry " + num(i) + " is outside the dictionary");
            return {};
        }
    }
}

// A union has no validity bitmap: buffer 0 holds one type id per entry and, in dense mode only,
// buffer 1 holds a 4-byte offset per entry.
Check check_union(const DataType& type, const ArrayData& array, Texts texts) {
    if (type.type_ids.size() != type.fields.size()) return fail("a union needs one type id per member");
    if (auto ok = need_bytes(array.buffers[0], array.length, "type ids"); !ok) return ok;
    bool dense = type.union_mode == UnionMode::Dense;
    if (dense) {
        if (auto ok = need_bytes(array.buffers[1], bytes_for(array.length, 4), "union offsets"); !ok)
            return ok;
    }
    // In a sparse union entry i sits at position i of its member, so each member must be as long
    // as the union. Dense members may have any length, as the loop below checks each offset
    // against the member it points into.
    if (auto ok = check_children(type, array, dense ? 0 : array.length, texts); !ok) return ok;
    int child_of[128];
    // Maps a type id to the position of its member, with -1 for ids that aren't declared. If the
    // second member has id 5, child_of[5] is 1.
    std::fill(std::begin(child_of), std::end(child_of), -1);
    for (size_t i = 0; i < type.type_ids.size(); ++i)
        child_of[static_cast<uint8_t>(type.type_ids[i]) & 127] = i;
    const int8_t* ids = array.buffers[0].as<int8_t>();
    const int32_t* offsets = dense ? array.buffers[1].as<int32_t>() : nullptr;
    for (int64_t i = 0; i < array.length; ++i) {
        // The sign is tested first because the id is used as an index into the table. Once this
        // has passed, the offset check below can look up the member without testing it again.
        if (ids[i] < 0 || child_of[ids[i]] < 0)
            return fail("entry " + num(i) + " has the type id " + num(ids[i]) +
                        ", which the union doesn't declare");
        if (dense && (offsets[i] < 0 || offsets[i] >= array.children[child_of[ids[i]]].length))
            return fail("union offset " + num(offsets[i]) + " at entry " + num(i) + " is outside its member");
    }
    return {};
}

// With a length of 5, run ends 2 and 5 pass, while 2 and 4 fail because the last entry belongs to
// no run. Ends 2 and 7 pass too: the last run may reach beyond the length. An array of length 0
// needs no runs.
template <typename RunEnd>
Check check_run_ends(const ArrayData& run_ends, int64_t length) {
    const RunEnd* ends = run_ends.buffers[1].as<RunEnd>();
    for (int64_t i = 0; i < run_ends.length; ++i) {
        if (ends[i] <= 0 || (i > 0 && ends[i] <= ends[i - 1]))
            return fail("run ends must be positive and increasing");
    }
    if (length > 0 && (run_ends.length == 0 || static_cast<int64_t>(ends[run_ends.length - 1]) < length))
        return fail("the runs end before the array's length " + num(length));
    return {};
}

Check check_run_end_encoded(const DataType& type, const ArrayData& array, Texts texts) {
    if (type.fields.size() != 2) return fail("a run-end encoded type needs run ends and values");
    // Validating the children first makes sure that the run ends buffer is as long as its length
    // says before check_run_ends reads it.
    if (auto ok = check_children(type, array, 0, texts); !ok) return ok;
    const ArrayData& run_ends = array.children[0];
    // check_run_ends reads every slot without asking for validity, so nulls have to be ruled out
    // here.
    if (run_ends.null_count != 0) return fail("run ends can't be null");
    if (run_ends.length != array.children[1].length)
        return fail("there are " + num(run_ends.length) + " run ends for " + num(array.children[1].length) +
                    " values");
    switch (type.fields[0].type.id) {
        case TypeId::Int16:
            return check_run_ends<int16_t>(run_ends, array.length);
        case TypeId::Int32:
            return check_run_ends<int32_t>(run_ends, array.length);
        case TypeId::Int64:
            return check_run_ends<int64_t>(run_ends, array.length);
        default:
            return fail("run ends must be Int16, Int32 or Int64");
    }
}

// Works in two steps: the first switch finishes the types that are checked through offsets, views,
// indices or plain values, and the second takes those that break out of it. Types without a case
// count as fixed-width, so a new type with another layout needs a case of its own.
Check check_values(const DataType& type, const ArrayData& array, Texts texts) {
    switch (type.id) {
        case TypeId::Null:
        case TypeId::RunEndEncoded:
        case TypeId::Union:
        case TypeId::Struct:
        case TypeId::FixedSizeList:
            break;
        case TypeId::Boolean:
            return need_bytes(array.buffers[1], (array.length + 7) / 8, "values");
        case TypeId::Binary:
        case TypeId::Utf8:
            return check_binary<int32_t>(type, array, texts);
        case TypeId::LargeBinary:
        case TypeId::LargeUtf8:
            return check_binary<int64_t>(type, array, texts);
        case TypeId::BinaryView:
        case TypeId::Utf8View:
            return check_views(type, array, texts);
        case TypeId::List:
        case TypeId::Map:
            return check_list<int32_t>(type, array, texts);
        case TypeId::LargeList:
            return check_list<int64_t>(type, array, texts);
        case TypeId::ListView:
            return check_list_views<int32_t>(type, array, texts);
        case TypeId::LargeListView:
            return check_list_views<int64_t>(type, array, texts);
        case TypeId::Dictionary:
            return check_dictionary(type, array, texts);
        default:
            return need_bytes(array.buffers[1], bytes_for(array.length, fixed_byte_width(type)), "values");
    }
    switch (type.id) {
        case TypeId::Struct:
            return check_children(type, array, array.length, texts);
        case TypeId::FixedSizeList:
            if (type.list_size < 0) return fail("a fixed-size list has a negative size");
            // These lists store no offsets: entry i starts at i * list_size in the child, so 4
            // lists of size 3 need at least 12 child entries.
            return check_children(type, array, bytes_for(array.length, type.list_size), texts);
        case TypeId::Union:
            return check_union(type, array, texts);
        case TypeId::RunEndEncoded:
            return check_run_end_encoded(type, array, texts);
        default:
            return {};
    }
}

}  // namespace

// Checks the array from the outside in and stops at the first failure. The length comes first
// because the size calculations rely on it, then the buffer count because later checks index the
// buffers directly, then validity because the value checks ask which entries are null. The texts
// argument is handed down to children and dictionaries and affects the UTF-8 checks alone.
base::Result<void> validate_array(const DataType& type, const ArrayData& array, Texts texts) {
    if (array.length < 0) return fail("the length is negative");
    if (array.null_count < 0 || array.null_count > array.length)
        return fail("the null count " + num(array.null_count) + " is outside the length " +
                    num(array.length));
    size_t buffers = buffer_count(type);
    // View types may bring further data buffers, so for them the count is a minimum; for other
    // types it must match exactly.
    if (is_view(type.id) ? array.buffers.size() < buffers : array.buffers.size() != buffers)
        return fail("the array has " + num(array.buffers.size()) + " buffers where its type has " +
                    num(buffers));
    if (type.id == TypeId::FixedSizeBinary && type.byte_width < 0)
        return fail("a fixed-size binary has a negative width");
    if (auto ok = check_validity(type, array); !ok) return ok;
    return check_values(type, array, texts);
}

}  // namespace arrow
