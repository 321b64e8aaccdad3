/*
 * Reads a `style` from JSON into typed structs and writes such structs to JSON. Reading doesn't
 * stop at a bad entry: it adds a message, leaves that field as it was and goes on, so a result can
 * hold both values and messages. parse_style handles the table's own keys and passes the rest to
 * apply_cell_style_key, which parse_cell_style also uses for `header` and `totals`. The two JSON
 * forms differ: colours are read from hex strings but written as numbers, and unset cell fields
 * come out as null.
 */
#include "kiv-protocol/src/options/style_options.h"

#include <array>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace kiv {

namespace {

using Json = nlohmann::ordered_json;

// Positions match the enumerators, because parse_enumeration casts the index to the enum and
// border_name indexes with it. Reordering one without the other would change meanings silently.
constexpr std::array<std::string_view, 3> border_names{"none", "thin", "medium"};
constexpr std::array<std::string_view, 3> align_names{"left", "center", "right"};
// Wording for the unknown-key messages; the names need to match the branches of
// apply_cell_style_key.
constexpr std::string_view cell_style_keys =
    "`bold`, `italic`, `underline`, `font`, `font_color`, `fill`, `align`, `border`";

// The word of a string, or of the general form: a map whose only key is the word, holding null.
std::optional<std::string> enumeration_word(const Json& value) {
    if (value.is_string()) return value.get<std::string>();
    // `{"thin": null}` gives `thin`. The size test comes first, since begin() of an empty map
    // can't be dereferenced.
    if (value.is_object() && value.size() == 1 && value.begin().value().is_null()) return value.begin().key();
    return std::nullopt;
}

template <typename Enum, std::size_t N>
std::optional<Enum> parse_enumeration(const Json& value, const std::array<std::string_view, N>& names) {
    std::optional<std::string> word = enumeration_word(value);
    if (!word) return std::nullopt;
    for (std::size_t i = 0; i < N; ++i) {
        if (names[i] == *word) return static_cast<Enum>(i);
    }
    return std::nullopt;
}

std::string one_of_message(std::string_view key, std::string_view names, const Json& value) {
    return fmt::format("`{}` must be one of {}, got {}", key, names, value.dump());
}

bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

std::optional<Colour> colour_value(const Json& value) {
    if (!value.is_string()) return std::nullopt;
    std::string_view text = value.get_ref<const std::string&>();
    if (text.starts_with('#')) text.remove_prefix(1);
    if (text.size() != 6) return std::nullopt;
    Colour colour = 0;
    for (char c : text) {
        if (!is_hex_digit(c)) return std::nullopt;
        // Each digit shifts the value by four bits: `#1F4E78` runs through 1, 31, 500, 8014 and
        // 128231 to 2051704, which is 0x1F4E78. ASCII digits sort below letters, and `| 0x20`
        // turns `F` into `f`, so both cases give 15.
        colour = colour * 16 + static_cast<Colour>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    return colour;
}

// A map with only `name` (string) and `size` (number), or the list [name, size].
std::optional<Font> font_value(const Json& value) {
    // The readers fill this in as they go, and a failure returns nullopt, so a half-read font
    // doesn't get out. A null part is accepted and left unset, as in `[null, 11]`.
    Font font;
    auto read_name = [&](const Json& name) {
        if (name.is_null()) return true;
        if (!name.is_string()) return false;
        font.name = name.get<std::string>();
        return true;
    };
    auto read_size = [&](const Json& size) {
        if (size.is_null()) return true;
        if (!size.is_number()) return false;
        font.size = size.get<double>();
        return true;
    };
    if (value.is_array()) {
        if (value.size() != 2 || !read_name(value[0]) || !read_size(value[1])) return std::nullopt;
        return font;
    }
    if (!value.is_object()) return std::nullopt;
    for (const auto& [key, entry] : value.items()) {
        bool read = key == "name" ? read_name(entry) : key == "size" ? read_size(entry) : false;
        if (!read) return std::nullopt;
    }
    return font;
}

void apply_boolean(std::optional<bool>& field, std::string_view key, const Json& value,
                   std::vector<std::string>& messages) {
    if (value.is_boolean()) {
        field = value.get<bool>();
        return;
    }
    messages.push_back(fmt::format("`{}` must be true or false, got {}", key, value.dump()));
}

void apply_font(CellStyle& style, const Json& value, std::vector<std::string>& messages) {
    std::optional<Font> font = font_value(value);
    if (!font) {
        messages.push_back("`font` must be a map like `{name: Calibri, size: 11}`, got " + value.dump());
        return;
    }
    // Written as a negated range so that NaN is refused too.
    if (font->size && !(*font->size >= 1 && *font->size <= 409)) {
        messages.push_back("`font.size` must be from 1 to 409 points");
        return;
    }
    // The font is replaced as a whole, so parts set earlier aren't kept.
    style.font = std::move(*font);
}

template <typename T>
void apply_parsed(std::optional<T>& field, std::optional<T> parsed, std::string& message,
                  std::vector<std::string>& messages) {
    // Callers pass `message` by reference in the same call whose other argument may fill it. It is
    // read here, after the arguments are evaluated, so their order doesn't matter.
    if (parsed) {
        field = parsed;
        return;
    }
    messages.push_back(std::move(message));
}

template <typename T>
Json optional_json(const std::optional<T>& value) {
    return value ? Json(*value) : Json(nullptr);
}

}  // namespace

std::string_view border_name(Border border) { return border_names[static_cast<std::size_t>(border)]; }
std::string_view align_name(Align align) { return align_names[static_cast<std::size_t>(align)]; }

// `message` is written on failure only, here and in parse_colour; success leaves it unchanged.
std::optional<Border> parse_border(std::string_view key, const Json& value, std::string& message) {
    auto border = parse_enumeration<Border>(value, border_names);
    if (!border) message = one_of_message(key, "`none`, `thin`, `medium`", value);
    return border;
}

std::optional<Colour> parse_colour(std::string_view key, const Json& value, std::string& message) {
    auto colour = colour_value(value);
    if (!colour) message = fmt::format("`{}` must be a colour like `\"#1F4E78\"`, got {}", key, value.dump());
    return colour;
}

// A known key with a bad value still returns true, because its message has been added already.
// False leaves the wording to the caller, as parse_style lists more keys than parse_cell_style.
bool apply_cell_style_key(CellStyle& style, std::string_view key, const Json& value,
                          std::vector<std::string>& messages) {
    std::string message;
    if (key == "bold")
        apply_boolean(style.bold, key, value, messages);
    else if (key == "italic")
        apply_boolean(style.italic, key, value, messages);
    else if (key == "underline")
        apply_boolean(style.underline, key, value, messages);
    else if (key == "font")
        apply_font(style, value, messages);
    else if (key == "font_color")
        apply_parsed(style.font_color, parse_colour(key, value, message), message, messages);
    else if (key == "fill")
        apply_parsed(style.fill, parse_colour(key, value, message), message, messages);
    else if (key == "align") {
        auto align = parse_enumeration<Align>(value, align_names);
        if (!align) message = one_of_message(key, "`left`, `center`, `right`", value);
        apply_parsed(style.align, align, message, messages);
    } else if (key == "border")
        apply_parsed(style.border, parse_border(key, value, message), message, messages);
    else
        return false;
    return true;
}

ParsedOptions<CellStyle> parse_cell_style(const Json& value) {
    ParsedOptions<CellStyle> parsed;
    if (!value.is_object()) {
        parsed.messages.push_back("`style` must be a map like `{bold: true, fill: \"#FFF2CC\"}`, got " +
                                  value.dump());
        return parsed;
    }
    for (const auto& [key, entry] : value.items()) {
        if (!apply_cell_style_key(parsed.value, key, entry, parsed.messages)) {
            parsed.messages.push_back(
                fmt::format("unknown style key `{}`; expected one of {}", key, cell_style_keys));
        }
    }
    return parsed;
}

ParsedOptions<TableStyle> parse_style(const Json& value) {
    ParsedOptions<TableStyle> parsed;
    TableStyle& style = parsed.value;
    std::vector<std::string>& messages = parsed.messages;
    if (!value.is_object()) {
        messages.push_back("`style` must be a map like `{banded_rows: \"#F2F2F2\"}`, got " + value.dump());
        return parsed;
    }
    // `bold` or `fill` at this level reaches the last branch and sets style.cells. `borders` here
    // and `border` for a cell are separate fields.
    for (const auto& [key, entry] : value.items()) {
        if (key == "header" || key == "totals") {
            // The part is assigned even when it had messages, so its good fields are kept. Each
            // message gets the part's name in front: "`header`: `bold` must be true or false, got
            // 1".
            ParsedOptions<CellStyle> cell = parse_cell_style(entry);
            (key == "header" ? style.header : style.totals) = cell.value;
            for (const std::string& message : cell.messages)
                messages.push_back(fmt::format("`{}`: {}", key, message));
        } else if (key == "borders") {
            std::string message;
            apply_parsed(style.borders, parse_border(key, entry, message), message, messages);
        } else if (key == "banded_rows") {
            // `false` stores a BandedRows without a fill, which differs from leaving the optional
            // empty. `true` goes on to the colour test and ends in the message.
            if (entry.is_boolean() && !entry.get<bool>())
                style.banded_rows = BandedRows{};
            else if (auto colour = colour_value(entry))
                style.banded_rows = BandedRows{colour};
            else
                messages.push_back("`banded_rows` must be a colour like `\"#F2F2F2\"`, or false, got " +
                                   entry.dump());
        } else if (!apply_cell_style_key(style.cells, key, entry, messages)) {
            messages.push_back(
                fmt::format("unknown style key `{}`; expected one of {}, `header`, `totals`, "
                            "`banded_rows`, `borders`",
                            key, cell_style_keys));
        }
    }
    return parsed;
}

Json font_json(const Font& font) {
    // Unlike cell_style_json, which writes null for unset fields, this leaves unset parts out, so
    // an empty font becomes `{}`.
    Json json = Json::object();
    if (font.name) json["name"] = *font.name;
    if (font.size) json["size"] = *font.size;
    return json;
}

Json cell_style_json(const CellStyle& style) {
    Json json = Json::object();
    json["bold"] = optional_json(style.bold);
    json["italic"] = optional_json(style.italic);
    json["underline"] = optional_json(style.underline);
    json["font"] = style.font ? font_json(*style.font) : Json(nullptr);
    json["font_color"] = optional_json(style.font_color);
    json["fill"] = optional_json(style.fill);
    json["align"] = style.align ? Json(align_name(*style.align)) : Json(nullptr);
    json["border"] = style.border ? Json(border_name(*style.border)) : Json(nullptr);
    return json;
}

Json banded_rows_json(const std::optional<BandedRows>& banded_rows) {
    // Three outcomes: null when nothing was set, "off" when banding was switched off, and
    // otherwise a map with the numeric colour. This test has to come first, as the next one reads
    // through the optional.
    if (!banded_rows) return nullptr;
    if (!banded_rows->fill) return "off";
    Json json = Json::object();
    json["fill"] = *banded_rows->fill;
    return json;
}

Json table_style_json(const TableStyle& style) {
    Json json = Json::object();
    json["cells"] = cell_style_json(style.cells);
    json["header"] = cell_style_json(style.header);
    json["totals"] = cell_style_json(style.totals);
    json["banded_rows"] = banded_rows_json(style.banded_rows);
    json["borders"] = style.borders ? Json(border_name(*style.borders)) : Json(nullptr);
    return json;
}

}  // namespace kiv
