/*
 * Answers what buffers a type's layout has, reads validity bits, builds empty arrays, cuts arrays
 * to their first rows and puts columns together into batches. Cutting walks down the type tree:
 * `head` calls `head_array` for each column, and `head_children` passes it on to the children with
 * a row count derived from the parent's. Both batch makers end in `assemble_batch` and differ only
 * in whether `validate_array` runs on each column.
 */
#include "lib/arrow/array.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace arrow {

// The default of 2 is validity plus one more buffer: values, indices, views, or the offsets of
// List, LargeList and Map, whose entries live in a child. The third buffer is the data of binaries
// and texts, or the sizes of list views. A dense union has type ids and offsets, a sparse one type
// ids alone.
size_t buffer_count(const DataType& type) {
    switch (type.id) {
        case TypeId::Null:
        case TypeId::RunEndEncoded:
            return 0;
        case TypeId::Struct:
        case TypeId::FixedSizeList:
            return 1;
        case TypeId::Union:
            return type.union_mode == UnionMode::Dense ? 2 : 1;
        case TypeId::Binary:
        case TypeId::LargeBinary:
        case TypeId::Utf8:
        case TypeId::LargeUtf8:
        case TypeId::ListView:
        case TypeId::LargeListView:
            return 3;
        default:
            return 2;
    }
}

bool has_validity_buffer(const DataType& type) {
    return type.id != TypeId::Null && type.id != TypeId::Union && type.id != TypeId::RunEndEncoded;
}

// Counts 64 bits at a time and takes the rest one by one, so no byte past the last counted bit is
// read: for length 70, one word and then bits 64 to 69. The memcpy lets `bits` start at any
// address.
int64_t count_set_bits(const std::byte* bits, int64_t length) {
    int64_t count = 0;
    int64_t whole_words = length / 64;
    for (int64_t i = 0; i < whole_words; ++i) {
        uint64_t word;
        std::memcpy(&word, bits + i * 8, 8);
        count += std::popcount(word);
    }
    for (int64_t i = whole_words * 64; i < length; ++i) count += bit_is_set(bits, i);
    return count;
}

bool is_null(const DataType& type, const ArrayData& array, int64_t index) {
    if (type.id == TypeId::Null) return true;
    // An empty validity buffer means that no entry is null, so it has to be ruled out before a bit
    // is read from it.
    if (!has_validity_buffer(type) || array.buffers.empty() || array.buffers[0].empty()) return false;
    return !bit_is_set(array.buffers[0].data(), index);
}

namespace {

size_t offset_width(TypeId id) {
    return id == TypeId::LargeBinary || id == TypeId::LargeUtf8 || id == TypeId::LargeList ||
                   id == TypeId::LargeListView
               ? 8
               : 4;
}

// Offset layouts hold one offset more than they have entries, so even an array of length 0 needs a
// single zero offset.
Buffer zero_offset(size_t width) { return Buffer::allocate(width); }

}  // namespace

ArrayData empty_array(const DataType& type) {
    ArrayData array;
    array.buffers.resize(buffer_count(type));
    switch (type.id) {
        case TypeId::Binary:
        case TypeId::LargeBinary:
        case TypeId::Utf8:
        case TypeId::LargeUtf8:
        case TypeId::List:
        case TypeId::LargeList:
        case TypeId::Map:
            array.buffers[1] = zero_offset(offset_width(type.id));
            break;
        case TypeId::Dictionary:
            array.dictionary = std::make_shared<ArrayData>(empty_array(type.value_type()));
            break;
        default:
            break;
    }
    for (const Field& child : type.fields) array.children.push_back(empty_array(child.type));
    return array;
}

RecordBatch empty_batch(std::shared_ptr<const Schema> schema) {
    RecordBatch batch;
    for (const Field& f : schema->fields) batch.columns.push_back(empty_array(f.type));
    // Moved only after the loop, which still reads the fields through `schema`.
    batch.schema = std::move(schema);
    return batch;
}

namespace {

int64_t bitmap_bytes(int64_t length) { return (length + 7) / 8; }

// A buffer that is already short enough comes back whole, so a slice never reaches past its end.
// `size` must not be negative: the cast would turn it into a huge number and nothing would be cut.
Buffer trimmed(const Buffer& buffer, int64_t size) {
    return buffer.size() <= static_cast<size_t>(size) ? buffer : buffer.slice(0, size);
}

int64_t read_offset(const Buffer& offsets, size_t width, int64_t index) {
    if (width == 8) return offsets.as<int64_t>()[index];
    return offsets.as<int32_t>()[index];
}

ArrayData head_array(const DataType& type, const ArrayData& array, int64_t rows);

void head_children(const DataType& type, ArrayData& out, int64_t rows) {
    for (size_t i = 0; i < out.children.size() && i < type.fields.size(); ++i)
        out.children[i] = head_array(type.fields[i].type, out.children[i], rows);
}

// Copies the array, then narrows its buffers to what `rows` entries need. Nulls are counted again
// from the cut bitmap, because the old count covered entries that are gone. An array with no more
// than `rows` entries is returned as it is, so past that line `rows` is below the length and
// offset number `rows` exists.
ArrayData head_array(const DataType& type, const ArrayData& array, int64_t rows) {
    if (rows >= array.length) return array;
    ArrayData out = array;
    out.length = rows;
    if (type.id == TypeId::Null) out.null_count = rows;
    if (has_validity_buffer(type) && !out.buffers.empty() && !out.buffers[0].empty()) {
        out.buffers[0] = trimmed(out.buffers[0], bitmap_bytes(rows));
        out.null_count = rows - count_set_bits(out.buffers[0].data(), rows);
    }
    switch (type.id) {
        case TypeId::Boolean:
            out.buffers[1] = trimmed(out.buffers[1], bitmap_bytes(rows));
            break;
        case TypeId::Binary:
        case TypeId::LargeBinary:
        case TypeId::Utf8:
        case TypeId::LargeUtf8: {
            size_t width = offset_width(type.id);
            out.buffers[1] = trimmed(out.buffers[1], (rows + 1) * width);
            // The offset after the last kept entry is the end of its data. With 4-byte offsets 0,
            // 3, 7, 12 and 2 rows, 12 bytes of offsets stay and offset number 2 cuts the data to 7
            // bytes.
            out.buffers[2] = trimmed(out.buffers[2], read_offset(out.buffers[1], width, rows));
            break;
        }
        case TypeId::BinaryView:
        case TypeId::Utf8View:
            // A view takes 16 bytes and can point anywhere into the data buffers, so those stay
            // whole.
            out.buffers[1] = trimmed(out.buffers[1], rows * 16);
            break;
        case TypeId::List:
        case TypeId::LargeList:
        case TypeId::Map: {
            size_t width = offset_width(type.id);
            out.buffers[1] = trimmed(out.buffers[1], (rows + 1) * width);
            // The child is cut by entries, not by rows: offsets 0, 2, 5, 9 and 2 rows leave it 5
            // entries.
            head_children(type, out, read_offset(out.buffers[1], width, rows));
            break;
        }
        case TypeId::ListView:
        case TypeId::LargeListView:
            // Offsets and sizes have one value per row, without an extra one at the end. The child
            // stays whole, since a row may refer to any range of it.
            out.buffers[1] = trimmed(out.buffers[1], rows * offset_width(type.id));
            out.buffers[2] = trimmed(out.buffers[2], rows * offset_width(type.id));
            break;
        case TypeId::FixedSizeList:
            head_children(type, out, rows * type.list_size);
            break;
        case TypeId::Struct:
            head_children(type, out, rows);
            break;
        case TypeId::Union:
            out.buffers[0] = trimmed(out.buffers[0], rows);
            // The rows of a dense union find their entries through 4-byte offsets, so its children
            // stay whole. The children of a sparse union run parallel to its rows and are cut with
            // them.
            if (type.union_mode == UnionMode::Dense)
                out.buffers[1] = trimmed(out.buffers[1], rows * 4);
            else
                head_children(type, out, rows);
            break;
        case TypeId::Dictionary:
            out.buffers[1] = trimmed(out.buffers[1], rows * fixed_byte_width(type.index_type()));
            break;
        case TypeId::RunEndEncoded:
        // Only the length changes here: a run-end encoded array keeps its run ends and values
        // whole.
        case TypeId::Null:
            break;
        default:
            out.buffers[1] = trimmed(out.buffers[1], rows * fixed_byte_width(type));
            break;
    }
    return out;
}

}  // namespace

RecordBatch head(const RecordBatch& batch, int64_t rows) {
    if (rows >= batch.num_rows) return batch;
    RecordBatch out;
    out.schema = batch.schema;
    // A negative `rows` gives an empty batch.
    out.num_rows = std::max<int64_t>(rows, 0);
    for (size_t i = 0; i < batch.columns.size(); ++i)
        out.columns.push_back(head_array(batch.schema->fields[i].type, batch.columns[i], out.num_rows));
    return out;
}

namespace {

base::Result<RecordBatch> assemble_batch(std::shared_ptr<const Schema> schema, std::vector<ArrayData> columns,
                                         bool validate) {
    if (columns.empty())
        return base::fail("a record batch needs at least one column, which gives its row count");
    // Has to come before the loop, which uses one index for both the columns and the fields.
    if (columns.size() != schema->fields.size())
        return base::fail("the batch has " + std::to_string(columns.size()) + " columns but its schema has " +
                          std::to_string(schema->fields.size()) + " fields");
    int64_t rows = columns[0].length;
    for (size_t i = 0; i < columns.size(); ++i) {
        const Field& f = schema->fields[i];
        if (columns[i].length != rows)
            return base::fail("column `" + f.name + "` has " + std::to_string(columns[i].length) +
                              " rows where the batch has " + std::to_string(rows));
        if (!validate) continue;
        if (auto valid = validate_array(f.type, columns[i]); !valid)
            return base::fail(base::with_context("column `" + f.name + "`", valid.error()).message);
    }
    RecordBatch batch;
    batch.schema = std::move(schema);
    batch.num_rows = rows;
    batch.columns = std::move(columns);
    return batch;
}

}  // namespace

base::Result<RecordBatch> make_record_batch(std::shared_ptr<const Schema> schema,
                                            std::vector<ArrayData> columns) {
    return assemble_batch(std::move(schema), std::move(columns), true);
}

base::Result<RecordBatch> make_built_record_batch(std::shared_ptr<const Schema> schema,
                                                  std::vector<ArrayData> columns) {
    return assemble_batch(std::move(schema), std::move(columns), false);
}

}  // namespace arrow
