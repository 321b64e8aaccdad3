#include "kiv-core/src/binding/result_set.h"

#include "lib/arrow/array.h"

namespace kiv {

void note_valued_columns(std::vector<bool>& valued, const arrow::RecordBatch& batch) {
    if (valued.size() < batch.columns.size()) valued.resize(batch.columns.size(), false);
    const auto& fields = batch.schema->fields;
    for (std::size_t c = 0; c < batch.columns.size(); ++c) {
        // A Null column holds no value whatever null count its sender gave it.
        if (c < fields.size() && fields[c].type.id == arrow::TypeId::Null) continue;
        if (batch.columns[c].null_count < batch.num_rows) valued[c] = true;
    }
}

bool column_has_value(const SpooledResultSet& result_set, std::size_t column) {
    return column < result_set.valued_columns.size() && result_set.valued_columns[column];
}

}  // namespace kiv
