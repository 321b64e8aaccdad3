#pragma once
// A lookup's data in its two stages: the texts every reader gives, and the typed table that
// templates, inline SQL and Arrow batches are made from.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "kiv-core/src/config/lookup_column_type.h"
#include "kiv-core/src/dates/civil.h"
#include "lib/base/result.h"

namespace kiv {

struct TextRow {
    std::string position;  // "line 2", "row 7" or "entry 3": names the row in messages
    std::vector<std::optional<std::string>> cells;  // one per column; absent is null
};

struct TextTable {
    std::vector<std::string> columns;
    std::vector<TextRow> rows;
};

struct LookupNull {
    bool operator==(const LookupNull&) const = default;
};

struct LookupDate {
    dates::Day day = 0;

    bool operator==(const LookupDate&) const = default;
};

// Null, Text, Integer, Number (always finite), Boolean, Date.
using LookupCell = std::variant<LookupNull, std::string, std::int64_t, double, bool, LookupDate>;

// Immutable once built; one column's cells all have its type's kind or are null.
struct LookupTable {
    std::vector<std::string> columns;
    std::vector<LookupColumnType> types;
    std::vector<std::vector<LookupCell>> rows;
};

// Bounds on what a lookup file makes the readers hold, so that a hostile file costs a clear
// message rather than memory.
struct LookupLimits {
    std::size_t max_file_bytes = 256 << 20;  // also the bound of a workbook part once inflated
    std::size_t max_cells = 2'000'000;       // rows times columns
    std::size_t max_text_bytes = 16 << 20;   // one field, cell or value
};

// "the lookup has more than {} cells" once rows times columns pass the limit.
base::Result<void> check_cell_count(std::size_t rows, std::size_t columns, const LookupLimits& limits);

}  // namespace kiv
