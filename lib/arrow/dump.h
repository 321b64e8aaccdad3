#pragma once
// An Arrow IPC stream or file as JSON: the schema with each field's type text, then the rows.
// The developer dump tool prints it, and tests compare with it.

#include "lib/arrow/array.h"
#include "lib/base/result.h"

#include <nlohmann/json_fwd.hpp>

#include <span>

namespace arrow {

// {"schema": [{"name", "type", "nullable"}...], "rows": [[cell...]...]}. Booleans and numbers
// are JSON values (non-finite floats null); every other cell is its display text.
nlohmann::ordered_json dump_json(const Schema& schema, std::span<const RecordBatch> batches);

// Reads a file (it starts with the file magic) or a stream from `bytes` and dumps it.
base::Result<nlohmann::ordered_json> dump_ipc(std::span<const std::byte> bytes);

}  // namespace arrow
