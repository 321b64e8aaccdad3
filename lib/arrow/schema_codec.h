#pragma once
// Schemas to and from their flatbuffer form. Internal to the IPC reader and writers.

#include "lib/arrow/format/message_generated.h"
#include "lib/arrow/type.h"
#include "lib/base/result.h"

#include <flatbuffers/flatbuffers.h>

#include <cstdint>
#include <vector>

namespace arrow::ipc {

struct DecodedSchema {
    Schema schema;
    // The dictionary id of each Dictionary-typed field, in depth-first field order.
    std::vector<int64_t> dictionary_ids;
};

// The schema of a verified flatbuffer; every type parameter is checked.
base::Result<DecodedSchema> decode_schema(const fb::Schema& schema, int max_depth);

// Writes the schema; Dictionary-typed fields get the ids 0, 1, ... in depth-first order.
base::Result<flatbuffers::Offset<fb::Schema>> encode_schema(flatbuffers::FlatBufferBuilder& builder,
                                                            const Schema& schema);

// Visits every Dictionary-typed field depth-first, in the order the ids are given.
template <typename Visit>
void for_each_dictionary_field(const std::vector<Field>& fields, Visit&& visit) {
    for (const Field& f : fields) {
        if (f.type.id == TypeId::Dictionary)
            visit(f);
        else
            for_each_dictionary_field(f.type.fields, visit);
    }
}

}  // namespace arrow::ipc
