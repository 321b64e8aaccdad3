#include "lib/arrow/dump.h"

#include "lib/arrow/access.h"
#include "lib/arrow/file_reader.h"
#include "lib/arrow/stream_reader.h"
#include "lib/arrow/type_text.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstring>

namespace arrow {

namespace {

using Json = nlohmann::ordered_json;

Json cell(const DataType& type, const ArrayData& array, int64_t row) {
    if (is_null(type, array, row)) return nullptr;
    if (type.id == TypeId::Boolean) return bool_value(array, row);
    if (is_signed_integer(type.id)) return int_value(type, array, row);
    if (is_integer(type.id)) return uint_value(type, array, row);
    if (type.id == TypeId::Float32 || type.id == TypeId::Float64) {
        double value = float_value(type, array, row);
        return std::isfinite(value) ? Json(value) : Json(nullptr);
    }
    auto text = display_value(type, array, row);
    return text ? Json(*text) : Json(nullptr);
}

}  // namespace

Json dump_json(const Schema& schema, std::span<const RecordBatch> batches) {
    Json fields = Json::array();
    for (const Field& f : schema.fields)
        fields.push_back({{"name", f.name}, {"type", arrow_type_text(f.type)}, {"nullable", f.nullable}});
    Json rows = Json::array();
    for (const RecordBatch& batch : batches) {
        for (int64_t r = 0; r < batch.num_rows; ++r) {
            Json row = Json::array();
            for (size_t c = 0; c < batch.columns.size(); ++c)
                row.push_back(cell(schema.fields[c].type, batch.columns[c], r));
            rows.push_back(std::move(row));
        }
    }
    Json out = Json::object();
    out["schema"] = std::move(fields);
    out["rows"] = std::move(rows);
    return out;
}

base::Result<Json> dump_ipc(std::span<const std::byte> bytes) {
    Buffer buffer = Buffer::copy_of(bytes);
    bool is_file = bytes.size() >= 6 && std::memcmp(bytes.data(), "ARROW1", 6) == 0;
    auto read = is_file ? read_file(buffer) : read_stream(buffer);
    if (!read) return std::unexpected(read.error());
    return dump_json(*read->schema, read->batches);
}

}  // namespace arrow
