#pragma once
// The readers of lookup data, each into a TextTable: CSV, JSON, JSON lines, rows given as JSON
// values (JSON files and YAML lookups), and workbooks.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "kiv-core/src/lookups/lookup_table.h"
#include "lib/base/result.h"
#include "lib/sheets/cell.h"

namespace kiv {

// The text of a CSV file (a byte-order mark at its start is skipped).
base::Result<TextTable> read_csv_table(std::string_view text, const LookupLimits& limits);

// The text of a .json file: one array of row objects.
base::Result<TextTable> read_json_table(std::string_view text, const LookupLimits& limits);

// The text of a .jsonl file: one row object per line, blank lines skipped.
base::Result<TextTable> read_json_lines_table(std::string_view text, const LookupLimits& limits);

// The entries of a JSON array, each a row object of plain values.
base::Result<TextTable> check_lookup_rows(const nlohmann::ordered_json& entries, const LookupLimits& limits);

// The used range of the sheet (by exact name, else the first sheet); the first row names the
// columns.
base::Result<TextTable> read_workbook_table(const std::filesystem::path& path,
                                            const std::optional<std::string>& sheet,
                                            const LookupLimits& limits);

// One workbook cell as the text the typing stage reads; absent is null.
base::Result<std::optional<std::string>> lookup_cell_text(const sheets::Cell& cell);

}  // namespace kiv
