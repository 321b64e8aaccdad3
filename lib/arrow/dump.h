#pragma once
// An Arrow IPC stream or file as JSON: the schema with each field's type text, the metadata,
// the row count of each batch, then the rows. The developer dump tool prints it, and tests
// compare with it.

#include "lib/arrow/array.h"
#include "lib/base/result.h"

#include <nlohmann/json_fwd.hpp>

#include <iosfwd>
#include <span>

namespace arrow {

// Writes {"schema": [{"name", "type", "nullable", "metadata"}...], "metadata", "batches": [rows
// of each batch...], "rows": [[cell...]...]}, where "metadata" (a list of [key, value] pairs in
// order) is there only when not empty. Booleans and numbers are JSON values (NaN and the
// infinities the strings "NaN", "Infinity", "-Infinity"); every other cell is its display text.
// The rows are written one at a time, so memory stays bounded whatever their count, and the
// writing stops once `out` fails.
void write_dump(std::ostream& out, const Schema& schema, std::span<const RecordBatch> batches);

// The same document as a JSON value, for small inputs such as those of tests.
nlohmann::ordered_json dump_json(const Schema& schema, std::span<const RecordBatch> batches);

// Reads a file (it starts with the file magic) or a stream from `bytes` and writes its dump;
// nothing is written when it can't be read.
base::Result<void> dump_ipc(std::ostream& out, std::span<const std::byte> bytes);

}  // namespace arrow
