#pragma once
// A workbook query's `style`: the table and cell styles parsed from the project's JSON form with
// one message per bad entry, and the JSON form written for format plugins.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace kiv {

enum class Border : std::uint8_t { none, thin, medium };
enum class Align : std::uint8_t { left, center, right };

// 24-bit RGB, red in the high byte.
using Colour = std::uint32_t;

struct Font {
    std::optional<std::string> name;
    // Points, 1 to 409.
    std::optional<double> size;

    bool operator==(const Font&) const = default;
};

// Unset fields are distinct from false.
struct CellStyle {
    std::optional<bool> bold;
    std::optional<bool> italic;
    std::optional<bool> underline;
    std::optional<Font> font;
    std::optional<Colour> font_color;
    std::optional<Colour> fill;
    std::optional<Align> align;
    std::optional<Border> border;

    bool operator==(const CellStyle&) const = default;
};

// Every other row filled with a colour, or banding switched off (no fill).
struct BandedRows {
    std::optional<Colour> fill;

    bool operator==(const BandedRows&) const = default;
};

struct TableStyle {
    CellStyle cells;
    CellStyle header;
    CellStyle totals;
    std::optional<BandedRows> banded_rows;
    std::optional<Border> borders;

    bool operator==(const TableStyle&) const = default;
};

template <typename T>
struct ParsedOptions {
    T value;
    std::vector<std::string> messages;
};

ParsedOptions<TableStyle> parse_style(const nlohmann::ordered_json& value);
ParsedOptions<CellStyle> parse_cell_style(const nlohmann::ordered_json& value);

// Sets one field or appends its message; false, without a message, for a key it doesn't know.
bool apply_cell_style_key(CellStyle& style, std::string_view key, const nlohmann::ordered_json& value,
                          std::vector<std::string>& messages);

// The message names the key.
std::optional<Border> parse_border(std::string_view key, const nlohmann::ordered_json& value,
                                   std::string& message);
std::optional<Colour> parse_colour(std::string_view key, const nlohmann::ordered_json& value,
                                   std::string& message);

std::string_view border_name(Border border);
std::string_view align_name(Align align);

nlohmann::ordered_json font_json(const Font& font);
nlohmann::ordered_json cell_style_json(const CellStyle& style);
nlohmann::ordered_json banded_rows_json(const std::optional<BandedRows>& banded_rows);
nlohmann::ordered_json table_style_json(const TableStyle& style);

}  // namespace kiv
