/*
 * Keeps what a sequence of messages has established so far and decodes each new message against
 * it. The schema must be read first: it gives the type for each dictionary id and the fields for
 * each batch. Dictionary batches then fill the table of current values, which the decoding of
 * record batches looks up, so a dictionary has to arrive before the batches that use it.
 */
#include "lib/arrow/decoder.h"

#include "lib/arrow/schema_codec.h"

#include <string>

namespace arrow::ipc {

using base::fail;

base::Result<void> Decoder::read_schema(const fb::Schema& schema) {
    auto decoded = decode_schema(schema, options_.max_nesting_depth);
    // A schema that fails to decode leaves the earlier state untouched.
    if (!decoded) return fail(base::with_context("bad schema", decoded.error()).message);
    schema_ = std::make_shared<const Schema>(std::move(decoded->schema));
    dictionary_types_.clear();
    dictionaries_.clear();
    dictionary_ids_ = std::move(decoded->dictionary_ids);
    size_t next = 0;
    for_each_dictionary_field(schema_->fields, [&](const Field& f) {
        // The walk must visit fields in the order of dictionary_ids_: with ids 7 and 3, the first
        // Dictionary field's value type goes under 7, the second's under 3. The pointers lead into
        // schema_, so they are valid only as long as that schema is held.
        dictionary_types_[dictionary_ids_[next++]] = &f.type.value_type();
    });
    return {};
}

base::Result<void> Decoder::read_dictionary(const fb::Message& message, const Buffer& body,
                                            bool may_replace) {
    const fb::DictionaryBatch* batch = message.header_as_DictionaryBatch();
    if (batch == nullptr || batch->data() == nullptr) return fail("a dictionary batch has no data");
    int64_t id = batch->id();
    auto type = dictionary_types_.find(id);
    if (type == dictionary_types_.end())
        return fail("a dictionary batch has the unknown id " + std::to_string(id));
    if (batch->is_delta()) return fail("delta dictionary batches are not supported");
    if (!may_replace && dictionaries_.contains(id))
        return fail("the dictionary with the id " + std::to_string(id) + " is given twice");
    // The values are decoded as a batch with one unnamed column. These locals must outlive the
    // call, since the context only points to them.
    std::vector<Field> fields{field("", *type->second)};
    std::vector<int64_t> no_ids;
    DecodeContext context{message.version(), &options_, &no_ids, &dictionaries_};
    auto arrays = decode_arrays(fields, *batch->data(), body, context);
    if (!arrays) return fail(base::with_context("dictionary " + std::to_string(id), arrays.error()).message);
    // Reached only after a successful decode, so a bad replacement leaves the old values in place.
    // A new object is stored, and holders of the earlier pointer keep what they had.
    dictionaries_[id] = std::make_shared<const ArrayData>(std::move((*arrays)[0]));
    return {};
}

base::Result<RecordBatch> Decoder::read_batch(const fb::Message& message, const Buffer& body) {
    const fb::RecordBatch* header = message.header_as_RecordBatch();
    if (header == nullptr) return fail("a record batch message has no header");
    DecodeContext context{message.version(), &options_, &dictionary_ids_, &dictionaries_};
    auto arrays = decode_arrays(schema_->fields, *header, body, context);
    if (!arrays) return std::unexpected(arrays.error());
    RecordBatch batch;
    // Batches share the one schema object, which lives on in them after the decoder is gone.
    batch.schema = schema_;
    batch.num_rows = header->length();
    batch.columns = std::move(*arrays);
    return batch;
}

}  // namespace arrow::ipc
