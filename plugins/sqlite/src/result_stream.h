#pragma once
// A result set of SQLite as Arrow record batches. SQLite types values, not columns, so each
// column's Arrow type is chosen from the storage classes of its values in the first batch:
// only integers give int64; reals, or integers mixed with reals, float64; only blobs binary;
// text, or text mixed with numbers, utf8 (numbers as their shortest exact text); blobs mixed
// with anything, binary (text and numbers as their bytes). A column that holds only nulls
// there takes its declared type's affinity (integer, real, text, blob; numeric as float64;
// none as utf8). Later values are converted where that loses nothing; any other value stops
// the result with an error that names the column, so no value is ever changed silently.

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>

#include "kiv-protocol/src/wire/replies.h"
#include "lib/base/result.h"

namespace sqlite_plugin {

struct BatchLimits {
    std::size_t rows = 65536;
    // Text and blob bytes, plus eight bytes a value; a batch ends after the value that passes it.
    std::size_t bytes = 8 << 20;
};

// Receives each batch as one complete Arrow IPC stream (schema, batch, end marker).
using StreamSink = std::function<base::Result<void>(std::span<const std::byte>)>;

// Steps the prepared statement to its end, or until `row_limit` rows, and sends its rows in
// batches; a result without rows sends one stream holding only the schema. Returns the number
// of rows sent.
std::expected<std::uint64_t, kiv::reply::Error> stream_result(sqlite3* db, sqlite3_stmt* statement,
                                                              std::optional<std::uint64_t> row_limit,
                                                              const StreamSink& sink,
                                                              BatchLimits limits = {});

}  // namespace sqlite_plugin
