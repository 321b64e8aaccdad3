#pragma once
// Arrays at the buffer level and record batches. An array holds the buffers of its type's
// layout (validity bitmap first where the type has one; an empty validity buffer means
// every entry is valid), its children and, for a dictionary-encoded column, its dictionary.
// The array's type lives beside it, in the schema field.

#include "lib/arrow/buffer.h"
#include "lib/arrow/options.h"
#include "lib/arrow/type.h"
#include "lib/base/result.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace arrow {

struct ArrayData {
    int64_t length = 0;
    int64_t null_count = 0;
    // The layout's buffers in format order. Unions carry no validity buffer; views carry the
    // validity, the views and then their variadic data buffers; Null and RunEndEncoded none.
    std::vector<Buffer> buffers;
    std::vector<ArrayData> children;
    std::shared_ptr<const ArrayData> dictionary;
};

struct RecordBatch {
    std::shared_ptr<const Schema> schema;
    int64_t num_rows = 0;
    std::vector<ArrayData> columns;
};

// How many buffers an array of this type has in memory (for views: before their data buffers).
size_t buffer_count(const DataType& type);
bool has_validity_buffer(const DataType& type);

// Checks that the buffers, children and values of an array are consistent with its type:
// sizes, offsets, union type ids, run ends, view references, dictionary indices, UTF-8
// text and null counts. Anything from outside passes here before it is read.
base::Result<void> validate_array(const DataType& type, const ArrayData& array, Texts texts = Texts::checked);

// A batch of one array per field, all of the same length; each array is validated.
// A batch needs at least one column, which gives its row count.
base::Result<RecordBatch> make_record_batch(std::shared_ptr<const Schema> schema,
                                            std::vector<ArrayData> columns);

// A batch of arrays that this program's builders made, whose texts the caller has checked: the
// same as `make_record_batch` but for the validation of each array, which would only find again
// what the builder has just written.
base::Result<RecordBatch> make_built_record_batch(std::shared_ptr<const Schema> schema,
                                                  std::vector<ArrayData> columns);

// An array of length 0 of any type, and a batch of such arrays.
ArrayData empty_array(const DataType& type);
RecordBatch empty_batch(std::shared_ptr<const Schema> schema);

// The first `rows` rows of a batch (all of them when it has fewer); shares the buffers.
RecordBatch head(const RecordBatch& batch, int64_t rows);

// Bits of a validity or boolean bitmap.
inline bool bit_is_set(const std::byte* bits, int64_t index) {
    return (static_cast<uint8_t>(bits[index >> 3]) >> (index & 7)) & 1;
}
int64_t count_set_bits(const std::byte* bits, int64_t length);

// Whether entry `index` is null: its validity bit is clear; every entry of a Null array is.
// Unions and run-end encoded arrays have no validity of their own and answer false.
bool is_null(const DataType& type, const ArrayData& array, int64_t index);

}  // namespace arrow
