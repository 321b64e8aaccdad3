#pragma once
// A workbook query's `columns`: per-column number formats, formula templates, totals, widths and
// styles, checked without a spreadsheet engine, and their JSON form for format plugins.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "kiv-protocol/src/options/style_options.h"

namespace kiv {

// `auto`, or a number of characters greater than 0 and at most 255.
struct ColumnWidth {
    std::optional<double> characters;  // none means `auto`

    bool operator==(const ColumnWidth&) const = default;
};

struct ColumnOptions {
    std::optional<std::string> format;
    std::optional<std::string> formula;
    std::optional<std::string> total;
    std::optional<ColumnWidth> width;
    std::optional<CellStyle> style;

    bool operator==(const ColumnOptions&) const = default;
};

struct FormulaPiece {
    enum class Kind : std::uint8_t { text, cell, column };

    Kind kind = Kind::text;
    // The literal text, or the referenced column's name.
    std::string text;

    bool operator==(const FormulaPiece&) const = default;
};

// Ordered by column name (byte order).
using ColumnOptionsMap = std::map<std::string, ColumnOptions>;

ParsedOptions<ColumnOptionsMap> parse_column_options(const nlohmann::ordered_json& value);

// Each check returns a predicate without its subject, such as "has an unclosed `{`".
std::variant<std::vector<FormulaPiece>, std::string> validate_formula(std::string_view text);
std::optional<std::string> validate_row_formula(std::string_view text);
std::optional<std::string> validate_column_total(std::string_view text);
std::optional<std::string> validate_number_format(std::string_view text);

nlohmann::ordered_json column_width_json(const ColumnWidth& width);
nlohmann::ordered_json column_options_json(const ColumnOptions& options);
nlohmann::ordered_json column_options_map_json(const ColumnOptionsMap& columns);

}  // namespace kiv
