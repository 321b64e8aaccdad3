/*
 * Prints a schema and its batches as one JSON document, written piece by piece to a stream. The
 * frame of the document is put together by hand, while the JSON library formats the schema, the
 * metadata and each single cell, so quoting and escaping are left to it. Raw IPC bytes are first
 * read completely, as a file or a stream, and then take the same path.
 */
#include "lib/arrow/dump.h"

#include "lib/arrow/access.h"
#include "lib/arrow/file_reader.h"
#include "lib/arrow/stream_reader.h"
#include "lib/arrow/type_text.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstring>
#include <ostream>
#include <sstream>

namespace arrow {

namespace {

using Json = nlohmann::ordered_json;

// Prints on one line. Invalid UTF-8 is replaced with U+FFFD, where the library's default would be
// to throw.
std::string json_text(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// JSON has no NaN or infinity, and null is taken by the null entry.
Json float_cell(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
    return value;
}

Json cell(const DataType& type, const ArrayData& array, int64_t row) {
    if (is_null(type, array, row)) return nullptr;
    if (type.id == TypeId::Boolean) return bool_value(array, row);
    if (is_signed_integer(type.id)) return int_value(type, array, row);
    // Only unsigned types get this far, as the signed ones returned above; reading them as
    // unsigned keeps large values from turning negative.
    if (is_integer(type.id)) return uint_value(type, array, row);
    if (type.id == TypeId::Float32 || type.id == TypeId::Float64)
        return float_cell(float_value(type, array, row));
    auto text = display_value(type, array, row);
    return text ? Json(*text) : Json(nullptr);
}

// Pairs in their order: the format allows a key twice.
Json metadata_json(const Metadata& metadata) {
    Json pairs = Json::array();
    for (const auto& [key, value] : metadata) pairs.push_back(Json::array({key, value}));
    return pairs;
}

Json fields_json(const Schema& schema) {
    // Starts as an array because a default Json with nothing pushed would print as null, not [].
    Json fields = Json::array();
    for (const Field& f : schema.fields) {
        Json entry = {{"name", f.name}, {"type", arrow_type_text(f.type)}, {"nullable", f.nullable}};
        if (!f.metadata.empty()) entry["metadata"] = metadata_json(f.metadata);
        fields.push_back(std::move(entry));
    }
    return fields;
}

void write_row(std::ostream& out, const Schema& schema, const RecordBatch& batch, int64_t row) {
    out << '[';
    for (size_t c = 0; c < batch.columns.size(); ++c) {
        if (c > 0) out << ',';
        // Types come from the schema by column position, so it needs at least as many fields as
        // the batch has columns.
        out << json_text(cell(schema.fields[c].type, batch.columns[c], row));
    }
    out << ']';
}

}  // namespace

void write_dump(std::ostream& out, const Schema& schema, std::span<const RecordBatch> batches) {
    out << "{\"schema\":" << json_text(fields_json(schema));
    if (!schema.metadata.empty()) out << ",\"metadata\":" << json_text(metadata_json(schema.metadata));
    Json counts = Json::array();
    for (const RecordBatch& batch : batches) counts.push_back(batch.num_rows);
    out << ",\"batches\":" << json_text(counts) << ",\"rows\":[";
    // One flag serves all batches: with 2, 0 and 1 rows, two commas are written and the empty
    // batch adds none.
    bool first = true;
    for (const RecordBatch& batch : batches) {
        for (int64_t r = 0; r < batch.num_rows && out; ++r) {
            if (!first) out << ',';
            first = false;
            write_row(out, schema, batch, r);
        }
    }
    out << "]}";
}

Json dump_json(const Schema& schema, std::span<const RecordBatch> batches) {
    std::ostringstream out;
    write_dump(out, schema, batches);
    // Parsing the written text back keeps this form identical to the streamed one, at the cost of
    // holding the whole dump in memory.
    return Json::parse(out.str());
}

base::Result<void> dump_ipc(std::ostream& out, std::span<const std::byte> bytes) {
    // The copy gives the readers aligned memory with an owner, which a bare span can't offer.
    Buffer buffer = Buffer::copy_of(bytes);
    // The length is tested first so that memcmp never reads past a short input.
    bool is_file = bytes.size() >= 6 && std::memcmp(bytes.data(), "ARROW1", 6) == 0;
    auto read = is_file ? read_file(buffer) : read_stream(buffer);
    if (!read) return std::unexpected(read.error());
    write_dump(out, *read->schema, read->batches);
    // Success covers the reading only; whether the writing worked shows in the state of `out`.
    return {};
}

}  // namespace arrow
