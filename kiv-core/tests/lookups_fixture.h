/*
 * Turns a loaded lookup table, or the error that came instead, into one line of text, so a test
 * can compare names, types and cells at once. The table form of `shown` passes each cell to
 * `CellShown`; the result form hands a loaded table on to it.
 */
#pragma once
// Helpers of the lookup tests: the sheet fixtures, and tables shown as text.

#include <gtest/gtest.h>

#include <charconv>
#include <filesystem>
#include <string>

#include "kiv-core/src/dates/pattern.h"
#include "kiv-core/src/lookups/load_lookup_file.h"
#include "kiv-core/tests/temp_project.h"

namespace kiv::testing {

inline std::filesystem::path sheets_fixture(const std::string& name) {
    return std::filesystem::path(KIV_SOURCE_DIR) / "lib" / "sheets" / "tests" / "fixtures" / name;
}

// Marks keep the kinds apart: text 2 shows as `'2'`, integer 2 as `2`, the float 2.0 as `n2`, and
// a date starts with `d`. Quotes inside a text aren't escaped.
struct CellShown {
    std::string operator()(const LookupNull&) const { return "null"; }
    std::string operator()(const std::string& text) const { return "'" + text + "'"; }
    std::string operator()(std::int64_t value) const { return std::to_string(value); }
    std::string operator()(double value) const {
        // The shortest form of a double takes at most 24 characters, so `to_chars` can't run out
        // of room.
        char buffer[32];
        return "n" + std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
    }
    std::string operator()(bool value) const { return value ? "true" : "false"; }
    std::string operator()(const LookupDate& date) const { return "d" + dates::date_text(date.day); }
};

// "code:string amount:integer | 'DE' 3 | 'FR' null": the columns with their types, then each row.
inline std::string shown(const LookupTable& table) {
    // Indexed by the enum's value, so the names must stay in the order of `LookupColumnType`.
    static constexpr const char* type_names[] = {"string", "integer", "number", "boolean", "date"};
    std::string text;
    for (std::size_t c = 0; c < table.columns.size(); ++c)
        text += (c == 0 ? "" : " ") + table.columns[c] + ":" + type_names[static_cast<int>(table.types[c])];
    for (const auto& row : table.rows) {
        text += " |";
        for (const auto& cell : row) text += " " + std::visit(CellShown{}, cell);
    }
    return text;
}

inline std::string shown(const base::Result<LookupTable>& table) {
    return table ? shown(*table) : "error: " + table.error().message;
}

}  // namespace kiv::testing
