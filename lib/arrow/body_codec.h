#pragma once
// Record batch bodies: the arrays of a batch to field nodes, buffer records and body parts,
// and back. Internal to the IPC readers and writers.

#include "lib/arrow/array.h"
#include "lib/arrow/format/message_generated.h"
#include "lib/arrow/options.h"

#include <map>
#include <memory>
#include <span>
#include <vector>

namespace arrow::ipc {

struct EncodedBody {
    std::vector<fb::FieldNode> nodes;
    std::vector<fb::Buffer> buffers;
    std::vector<int64_t> variadic_counts;
    std::vector<std::span<const std::byte>> parts;
    int64_t size = 0;
};

void encode_arrays(const std::vector<Field>& fields, const std::vector<ArrayData>& arrays, EncodedBody& body);

using Dictionaries = std::map<int64_t, std::shared_ptr<const ArrayData>>;

struct DecodeContext {
    fb::MetadataVersion version = fb::MetadataVersion::V5;
    const ReadOptions* options = nullptr;
    // The ids of the Dictionary-typed fields in depth-first order, and their current values.
    const std::vector<int64_t>* dictionary_ids = nullptr;
    const Dictionaries* dictionaries = nullptr;
};

// The arrays of `fields` from a record batch's metadata and its body; each is validated.
base::Result<std::vector<ArrayData>> decode_arrays(const std::vector<Field>& fields,
                                                   const fb::RecordBatch& batch, const Buffer& body,
                                                   const DecodeContext& context);

}  // namespace arrow::ipc
