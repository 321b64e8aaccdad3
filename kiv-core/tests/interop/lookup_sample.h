#pragma once
// One lookup table with every column type, nulls in each, and the texts, numbers and dates
// that quoting and number printing can get wrong; the interop tests send it to other
// implementations and compare what comes back, cell by cell.

#include <cmath>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "kiv-core/src/dates/pattern.h"
#include "kiv-core/src/lookups/lookup_table.h"

namespace kiv::testing {

// Where the Node.js side of the interop tests keeps its scripts and its apache-arrow module.
inline const std::filesystem::path npm_folder = std::filesystem::path(KIV_SOURCE_DIR) / "tests" / "npm";

inline LookupTable every_type_lookup() {
    using enum LookupColumnType;
    return LookupTable{
        {"label", "count", "rate", "active", "since"},
        {string, integer, number, boolean, date},
        {
            {std::string("O'Brien"), std::int64_t{INT64_MAX}, 0.1, true, LookupDate{19782}},
            {std::string("a\\b 'quoted' \"double\""), std::int64_t{INT64_MIN}, -2.5e20, false,
             LookupDate{-1}},
            {std::string("Österreich, 東京 \t tab\nline"), std::int64_t{-5}, 1.5e-5, LookupNull{},
             LookupDate{0}},
            {std::string(""), std::int64_t{0}, 3.0, true, LookupNull{}},
            {LookupNull{}, LookupNull{}, LookupNull{}, false, LookupDate{2932896}},
            {std::string("''"), std::int64_t{9007199254740993}, 1e16, true, LookupDate{-25567}},
            {std::string("\\"), std::int64_t{42}, 123456.789, false, LookupDate{11016}},
        }};
}

// What the cell must read back as, given how the other side shows a value: texts as JSON
// strings, integers as digit texts (64 bits survive no JSON number), floats as numbers, dates
// as "YYYY-MM-DD".
struct ExpectedCell {
    nlohmann::ordered_json operator()(const LookupNull&) const { return nullptr; }
    nlohmann::ordered_json operator()(const std::string& text) const { return text; }
    nlohmann::ordered_json operator()(std::int64_t value) const { return std::to_string(value); }
    nlohmann::ordered_json operator()(double value) const { return value; }
    nlohmann::ordered_json operator()(bool value) const { return value; }
    nlohmann::ordered_json operator()(const LookupDate& date) const { return dates::date_text(date.day); }
};

// Compares one cell read back (already in the form above) with the table's cell.
inline void expect_cell(const LookupCell& cell, const nlohmann::ordered_json& got, const std::string& where) {
    const auto expected = std::visit(ExpectedCell{}, cell);
    if (expected.is_number_float() && got.is_number()) {
        EXPECT_EQ(got.get<double>(), expected.get<double>()) << where;
        return;
    }
    EXPECT_EQ(got, expected) << where;
}

}  // namespace kiv::testing
