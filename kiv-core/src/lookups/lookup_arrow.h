#pragma once
// A lookup as one Arrow record batch, for a source plugin's `load`.

#include "kiv-core/src/lookups/lookup_table.h"
#include "lib/arrow/array.h"
#include "lib/base/result.h"

namespace kiv {

// string: Utf8, integer: Int64, number: Float64, boolean: Boolean, date: Date32; every field
// nullable and without metadata. Fails when the Arrow layer refuses the batch, as it does for a
// table without columns.
base::Result<arrow::RecordBatch> build_lookup_table(const LookupTable& table);

}  // namespace kiv
