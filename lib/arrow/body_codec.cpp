/*
 * Turns arrays into the field nodes, buffer records and body bytes of a record batch message, and
 * back. Both directions walk the types depth first: an array's node, then its own buffers, then
 * its children. The message names no fields, so this order alone ties a node or buffer to its
 * array, and `encode_array` and `BodyReader::read` must change together. Decoding uses one
 * `BodyReader` for all columns, whose cursors move on from array to array, and `decode_arrays`
 * validates each column before handing it out.
 */
#include "lib/arrow/body_codec.h"

#include "lib/arrow/compression.h"
#include "lib/arrow/message_io.h"
#include "lib/arrow/struct_vector.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace arrow::ipc {

namespace {

using base::fail;

// The record gets the offset before `size` grows and the length without padding, while `size`
// moves on by the padded length. Whoever writes the parts out must therefore pad each one the same
// way, or the later offsets no longer match.
void add_part(EncodedBody& body, std::span<const std::byte> bytes) {
    body.buffers.emplace_back(body.size, static_cast<int64_t>(bytes.size()));
    body.parts.push_back(bytes);
    body.size += padded(bytes.size());
}

void encode_array(const DataType& type, const ArrayData& array, EncodedBody& body) {
    body.nodes.emplace_back(array.length, array.null_count);
    size_t first = 0;
    if (has_validity_buffer(type)) {
        first = 1;
        const Buffer& bits = array.buffers[0];
        size_t needed = (array.length + 7) / 8;
        // Without nulls an empty buffer is written, which means that all entries are valid.
        // Otherwise only the bytes that hold bits of this array go out: 10 entries need (10 + 7) /
        // 8 = 2 bytes, even if the bitmap is longer.
        add_part(body, array.null_count == 0 ? std::span<const std::byte>()
                                             : bits.bytes().first(std::min(needed, bits.size())));
    }
    for (size_t i = first; i < array.buffers.size(); ++i) add_part(body, array.buffers[i].bytes());
    // The validity and the views are not counted: a view array with 5 buffers states 3.
    if (is_view(type.id)) body.variadic_counts.push_back(static_cast<int64_t>(array.buffers.size()) - 2);
    // The body carries just the indices; the reader finds the dictionary by its id.
    if (type.id == TypeId::Dictionary) return;
    for (size_t i = 0; i < type.fields.size(); ++i)
        encode_array(type.fields[i].type, array.children[i], body);
}

// Holds references to the batch, body and context, so all three must outlive it.
class BodyReader {
  public:
    BodyReader(const fb::RecordBatch& batch, const Buffer& body, const DecodeContext& context)
        : batch_(batch), body_(body), context_(context) {
        if (batch.compression() != nullptr) codec_ = batch.compression()->codec();
    }

    base::Result<ArrayData> read(const DataType& type, int depth);

  private:
    base::Result<fb::FieldNode> next_node();
    base::Result<Buffer> next_buffer();
    base::Result<Buffer> decompressed(std::span<const std::byte> bytes);

    const fb::RecordBatch& batch_;
    const Buffer& body_;
    const DecodeContext& context_;
    std::optional<fb::CompressionType> codec_;
    // Positions of the next unread field node, buffer record, variadic count and dictionary id.
    // They only move forward, so one skipped or extra read shifts everything after it.
    size_t node_ = 0, buffer_ = 0, variadic_ = 0, dictionary_ = 0;
    // Total over all buffers this reader has expanded, so that the limit holds for the whole
    // message and not per buffer.
    int64_t decompressed_ = 0;
};

base::Result<fb::FieldNode> BodyReader::next_node() {
    const auto* nodes = batch_.nodes();
    if (nodes == nullptr || node_ >= nodes->size())
        return fail("the batch has fewer field nodes than its schema needs");
    const fb::FieldNode node = struct_at(*nodes, node_++);
    if (node.length() < 0 || node.null_count() < 0)
        return fail("a field node has a negative length or null count");
    return node;
}

base::Result<Buffer> BodyReader::decompressed(std::span<const std::byte> bytes) {
    if (bytes.size() < 8) return fail("a compressed buffer is shorter than its length prefix");
    int64_t size;
    std::memcpy(&size, bytes.data(), 8);
    bytes = bytes.subspan(8);
    // A length of -1 marks bytes that were stored without compression; they do not count towards
    // the limit.
    if (size == -1) return Buffer::copy_of(bytes);
    if (size < 0) return fail("a compressed buffer states a negative length");
    // Checked before anything is expanded, against what is left: with a limit of 100 and 70 used,
    // a stated size of 40 exceeds the remaining 30 and fails. Subtracting also avoids the overflow
    // that adding a huge `size` could cause.
    if (size > context_.options->max_decompressed_bytes - decompressed_)
        return fail("the compressed buffers of a message expand beyond " +
                    std::to_string(context_.options->max_decompressed_bytes) + " bytes");
    decompressed_ += size;
    return decompress(*codec_, bytes, static_cast<size_t>(size));
}

base::Result<Buffer> BodyReader::next_buffer() {
    const auto* buffers = batch_.buffers();
    if (buffers == nullptr || buffer_ >= buffers->size())
        return fail("the batch has fewer buffers than its schema needs");
    const fb::Buffer record = struct_at(*buffers, buffer_++);
    int64_t offset = record.offset(), length = record.length();
    // The offset is checked first, so the subtraction cannot wrap below zero. In a body of 100
    // bytes, offset 96 with length 8 fails because only 4 bytes remain.
    if (offset < 0 || length < 0 || static_cast<uint64_t>(offset) > body_.size() ||
        static_cast<uint64_t>(length) > body_.size() - offset)
        return fail("buffer " + std::to_string(buffer_ - 1) + " lies outside the message body");
    // Must precede decompression, which would refuse an empty buffer for lacking its length
    // prefix.
    if (length == 0) return Buffer();
    if (codec_) return decompressed(body_.bytes().subspan(offset, length));
    Buffer slice = body_.slice(offset, length);
    // Typed reads need aligned values; a peer that aligned to less gets its buffer copied.
    if (reinterpret_cast<uintptr_t>(slice.data()) % 8 != 0) return Buffer::copy_of(slice.bytes());
    return slice;
}

base::Result<ArrayData> BodyReader::read(const DataType& type, int depth) {
    // `depth` falls by one per level, which bounds the recursion.
    if (depth <= 0) return fail("types are nested too deeply");
    auto node = next_node();
    if (!node) return std::unexpected(node.error());
    ArrayData array;
    array.length = node->length();
    array.null_count = node->null_count();
    // The layout overrides the count stated in the node: every entry of a Null array is null,
    // while unions and run-end encoded arrays have no nulls of their own.
    if (type.id == TypeId::Null) array.null_count = array.length;
    if (!has_validity_buffer(type) && type.id != TypeId::Null) array.null_count = 0;
    size_t count = buffer_count(type);
    if (is_view(type.id)) {
        const auto* counts = batch_.variadic_buffer_counts();
        if (counts == nullptr || variadic_ >= counts->size())
            return fail("a view array has no variadic buffer count");
        int64_t extra = counts->Get(variadic_++);
        const auto* buffers = batch_.buffers();
        // `next_buffer` never moves `buffer_` past the end, so the subtraction cannot wrap. With
        // 10 buffers and 7 read, a count of 4 fails here, before `reserve` is asked for room for
        // it.
        if (extra < 0 || buffers == nullptr || static_cast<uint64_t>(extra) > buffers->size() - buffer_)
            return fail("a view array states more data buffers than the batch has");
        count += extra;
    }
    // Before version 5 a union had a validity buffer, always empty.
    if (type.id == TypeId::Union && context_.version < fb::MetadataVersion::V5) {
        // Read only to move the cursor on; otherwise this buffer would be taken for the type ids.
        auto skipped = next_buffer();
        if (!skipped) return std::unexpected(skipped.error());
    }
    array.buffers.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        auto buffer = next_buffer();
        if (!buffer) return std::unexpected(buffer.error());
        array.buffers.push_back(std::move(*buffer));
    }
    // apache-arrow (JavaScript) writes an all-null Boolean column with an empty values buffer. No
    // value of it is ever read, so zeroed bits stand in rather than refusing what a real producer
    // writes, as many as the validity bitmap holds: the stand-in is never larger than a buffer the
    // message really carries, whatever length its field node states.
    if (type.id == TypeId::Boolean && array.null_count == array.length) {
        size_t needed = static_cast<size_t>((array.length + 7) / 8);
        if (array.buffers[1].size() < needed && array.buffers[0].size() >= needed)
            array.buffers[1] = Buffer::allocate(needed);
    }
    if (type.id == TypeId::Dictionary) {
        const auto& ids = *context_.dictionary_ids;
        if (dictionary_ >= ids.size()) return fail("a dictionary field has no dictionary id");
        // Ids are matched to dictionary fields by position, in the order this walk meets them,
        // nested fields included.
        int64_t id = ids[dictionary_++];
        auto found = context_.dictionaries->find(id);
        if (found == context_.dictionaries->end())
            return fail("no dictionary with the id " + std::to_string(id) + " came before the batch");
        array.dictionary = found->second;
        return array;
    }
    for (const Field& child : type.fields) {
        auto decoded = read(child.type, depth - 1);
        if (!decoded) return std::unexpected(decoded.error());
        array.children.push_back(std::move(*decoded));
    }
    return array;
}

}  // namespace

void encode_arrays(const std::vector<Field>& fields, const std::vector<ArrayData>& arrays,
                   EncodedBody& body) {
    for (size_t i = 0; i < fields.size(); ++i) encode_array(fields[i].type, arrays[i], body);
}

base::Result<std::vector<ArrayData>> decode_arrays(const std::vector<Field>& fields,
                                                   const fb::RecordBatch& batch, const Buffer& body,
                                                   const DecodeContext& context) {
    if (batch.length() < 0) return fail("the batch states a negative length");
    if (batch.length() > context.options->max_batch_rows)
        return fail("the batch states " + std::to_string(batch.length()) + " rows, more than the limit of " +
                    std::to_string(context.options->max_batch_rows));
    if (batch.compression() != nullptr && batch.compression()->method() != fb::BodyCompressionMethod::BUFFER)
        return fail("unknown body compression method");
    // Shared by all columns, since each one starts where the previous one stopped.
    BodyReader reader(batch, body, context);
    std::vector<ArrayData> arrays;
    arrays.reserve(fields.size());
    for (const Field& f : fields) {
        auto array = reader.read(f.type, context.options->max_nesting_depth);
        if (!array) return fail(base::with_context("column `" + f.name + "`", array.error()).message);
        // Only top-level columns must match the batch's row count; children can have other
        // lengths, as those of lists do.
        if (array->length != batch.length())
            return fail("column `" + f.name + "` has " + std::to_string(array->length) +
                        " rows where the batch has " + std::to_string(batch.length()));
        if (auto valid = validate_array(f.type, *array, context.options->texts); !valid)
            return fail(base::with_context("column `" + f.name + "`", valid.error()).message);
        arrays.push_back(std::move(*array));
    }
    return arrays;
}

}  // namespace arrow::ipc
