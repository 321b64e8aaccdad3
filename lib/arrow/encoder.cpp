/*
 * Turns schemas and record batches into IPC messages, each a finished flatbuffer with a body, and
 * writes them to the sink. A batch yields messages for its new or changed dictionaries first and
 * its own last, so a reader has the values before the indices that need them. The encoder
 * remembers the last values per dictionary id to leave out repeats. Bodies hold spans, not copies,
 * so the arrays must stay alive until their messages are written.
 */
#include "lib/arrow/encoder.h"

#include "lib/arrow/schema_codec.h"

#include <cstring>

namespace arrow::ipc {

namespace {

using base::fail;

// `field` points into the batch's schema and is valid only while that lives. `values` may be null,
// which encode_batch reports as an error.
struct DictionaryUse {
    const Field* field;
    std::shared_ptr<const ArrayData> values;
};

// Walks depth-first without entering a Dictionary field. The position in `uses` becomes the
// dictionary's id: for a Dictionary, a Struct holding a Dictionary, and another Dictionary, the
// ids are 0, 1 and 2. The order must agree with the ids in the schema message, or readers would
// match values to the wrong field.
void collect_dictionaries(const std::vector<Field>& fields, const std::vector<ArrayData>& arrays,
                          std::vector<DictionaryUse>& uses) {
    for (size_t i = 0; i < fields.size() && i < arrays.size(); ++i) {
        if (fields[i].type.id == TypeId::Dictionary)
            uses.push_back({&fields[i], arrays[i].dictionary});
        else
            collect_dictionaries(fields[i].type.fields, arrays[i].children, uses);
    }
}

flatbuffers::Offset<fb::RecordBatch> record_batch(flatbuffers::FlatBufferBuilder& b, int64_t length,
                                                  const EncodedBody& body) {
    auto nodes = b.CreateVectorOfStructs(body.nodes);
    auto buffers = b.CreateVectorOfStructs(body.buffers);
    // A zero offset leaves the optional field out of the table.
    flatbuffers::Offset<flatbuffers::Vector<int64_t>> counts = 0;
    if (!body.variadic_counts.empty()) counts = b.CreateVector(body.variadic_counts);
    return fb::CreateRecordBatch(b, length, nodes, buffers, 0, counts);
}

// Encodes both arrays and compares lengths, null counts and body bytes, which works for any type
// without code of its own. The cost grows with the size of the dictionary, except when batches
// share the very same object, which the address test settles at once.
bool same_values(const DataType& type, const ArrayData& a, const ArrayData& b) {
    if (&a == &b) return true;
    EncodedBody left, right;
    std::vector<Field> fields{field("", type)};
    encode_arrays(fields, {a}, left);
    encode_arrays(fields, {b}, right);
    if (left.parts.size() != right.parts.size() || left.nodes.size() != right.nodes.size()) return false;
    for (size_t i = 0; i < left.nodes.size(); ++i)
        if (left.nodes[i].length() != right.nodes[i].length() ||
            left.nodes[i].null_count() != right.nodes[i].null_count())
            return false;
    for (size_t i = 0; i < left.parts.size(); ++i) {
        auto x = left.parts[i], y = right.parts[i];
        // memcmp must not be given null pointers, even for zero bytes, so empty parts are left
        // out.
        if (x.size() != y.size() || (x.size() != 0 && std::memcmp(x.data(), y.data(), x.size()) != 0))
            return false;
    }
    return true;
}

// Release takes the finished bytes out of the builder, so Finish must have been called before.
EncodedMessage finished(flatbuffers::FlatBufferBuilder& builder, EncodedBody body, bool is_dictionary) {
    return EncodedMessage{builder.Release(), std::move(body), is_dictionary};
}

}  // namespace

base::Result<WrittenBlock> write_message(OutputSink& sink, const EncodedMessage& message) {
    return write_message(sink, message.flatbuffer(), message.body.parts);
}

base::Result<EncodedMessage> Encoder::encode_schema(const Schema& schema) {
    flatbuffers::FlatBufferBuilder b;
    // The qualifier is needed: inside this method the plain name would find the member itself.
    auto encoded = ipc::encode_schema(b, schema);
    if (!encoded) return std::unexpected(encoded.error());
    b.Finish(fb::CreateMessage(b, fb::MetadataVersion::V5, fb::MessageHeader::Schema, encoded->Union(), 0));
    return finished(b, {}, false);
}

base::Result<std::vector<EncodedMessage>> Encoder::encode_batch(const RecordBatch& batch, bool may_replace) {
    std::vector<EncodedMessage> messages;
    std::vector<DictionaryUse> uses;
    collect_dictionaries(batch.schema->fields, batch.columns, uses);
    for (size_t id = 0; id < uses.size(); ++id) {
        const DictionaryUse& use = uses[id];
        if (!use.values) return fail("column `" + use.field->name + "` has no dictionary");
        const DataType& type = use.field->type.value_type();
        auto previous = written_.find(id);
        if (previous != written_.end()) {
            // The reader still holds these values from an earlier batch, so no message is needed.
            if (same_values(type, *previous->second, *use.values)) continue;
            if (!may_replace)
                return fail("the dictionary of column `" + use.field->name +
                            "` differs from the first batch's, and an IPC file can't replace a dictionary");
        }
        EncodedBody body;
        encode_arrays({field("", type)}, {*use.values}, body);
        flatbuffers::FlatBufferBuilder b;
        auto data = record_batch(b, use.values->length, body);
        // The final false marks the batch as not a delta: it replaces all the values under this id
        // and adds to none.
        auto header = fb::CreateDictionaryBatch(b, static_cast<int64_t>(id), data, false);
        b.Finish(fb::CreateMessage(b, fb::MetadataVersion::V5, fb::MessageHeader::DictionaryBatch,
                                   header.Union(), body.size));
        messages.push_back(finished(b, std::move(body), true));
        // Noted when the message is made, not when it is written. A caller must therefore write
        // all returned messages in order, or a later batch would leave out a dictionary its reader
        // never got.
        written_[id] = use.values;
    }
    EncodedBody body;
    encode_arrays(batch.schema->fields, batch.columns, body);
    flatbuffers::FlatBufferBuilder b;
    auto header = record_batch(b, batch.num_rows, body);
    b.Finish(fb::CreateMessage(b, fb::MetadataVersion::V5, fb::MessageHeader::RecordBatch, header.Union(),
                               body.size));
    messages.push_back(finished(b, std::move(body), false));
    return messages;
}

base::Result<WrittenBlock> Encoder::write_schema(const Schema& schema) {
    auto message = encode_schema(schema);
    if (!message) return std::unexpected(message.error());
    return write_message(sink_, *message);
}

base::Result<WrittenBlock> Encoder::write_batch(const RecordBatch& batch, bool may_replace,
                                                std::vector<WrittenBlock>& dictionary_blocks) {
    auto messages = encode_batch(batch, may_replace);
    if (!messages) return std::unexpected(messages.error());
    int64_t total = 0;
    for (const EncodedMessage& message : *messages) total += message.size();
    // The sink hears the total for the dictionaries and the batch together, before the first of
    // them is written.
    sink_.expect(static_cast<size_t>(total));
    WrittenBlock block;
    for (const EncodedMessage& message : *messages) {
        auto written = write_message(sink_, message);
        if (!written) return written;
        if (message.is_dictionary) dictionary_blocks.push_back(*written);
        // Ends up as the record batch's block, since encode_batch puts that message last. If a
        // write fails midway, dictionary_blocks keeps the blocks already written.
        block = *written;
    }
    return block;
}

}  // namespace arrow::ipc
