#pragma once
// The structs of a flatbuffer vector, copied out of the message. The verifier checks a vector's
// place only to four bytes, so the eight-byte fields of its structs (field nodes, buffers, file
// blocks) may stand at any address a peer chose; they are read by their bytes, never in place.

#include <flatbuffers/flatbuffers.h>

#include <cstring>
#include <type_traits>

namespace arrow::ipc {

// Entry `index` of a verified vector; the caller has checked the index against its size.
template <class Struct>
Struct struct_at(const flatbuffers::Vector<const Struct*>& vector, flatbuffers::uoffset_t index) {
    static_assert(std::is_trivially_copyable_v<Struct>);
    Struct value;
    std::memcpy(static_cast<void*>(&value), vector.Data() + index * sizeof(Struct), sizeof(Struct));
    return value;
}

}  // namespace arrow::ipc
