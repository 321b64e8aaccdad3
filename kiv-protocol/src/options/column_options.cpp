/*
 * Turns the `columns` JSON into typed options and back, collecting messages across columns and
 * keys instead of stopping at the first. Each column's texts go through a validator that returns
 * nothing when they pass, or a predicate that is put after the column, key and text. A text that
 * fails stays unset while its sibling options are kept. Both formula checks rest on one splitter
 * that cuts a template into pieces; a number format is cut into sections, which are then checked
 * code by code.
 */
#include "kiv-protocol/src/options/column_options.h"

#include <array>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "lib/text/utf8.h"
#include "lib/text/white_space.h"

namespace kiv {

namespace {

using Json = nlohmann::ordered_json;

// Keyword and the spreadsheet function it stands for.
constexpr std::array<std::pair<std::string_view, std::string_view>, 5> total_keywords{
    {{"sum", "SUM"}, {"average", "AVERAGE"}, {"count", "COUNTA"}, {"min", "MIN"}, {"max", "MAX"}}};

std::string trim_blanks(std::string_view text) { return std::string(text::trim_white_space(text)); }

std::optional<FormulaPiece> first_piece_of(const std::vector<FormulaPiece>& pieces, FormulaPiece::Kind kind) {
    for (const FormulaPiece& piece : pieces) {
        if (piece.kind == kind) return piece;
    }
    return std::nullopt;
}

// The pieces of a checked formula, or its predicate.
std::optional<std::string> formula_without(std::string_view text, FormulaPiece::Kind forbidden,
                                           std::string (*message)(std::string_view name)) {
    // A syntax problem wins over a forbidden piece, and only the first forbidden piece is named:
    // the row formula `={A}+{B:*}+{C:*}` is refused because of B.
    auto checked = validate_formula(text);
    if (auto* problem = std::get_if<std::string>(&checked)) return *problem;
    if (auto piece = first_piece_of(std::get<std::vector<FormulaPiece>>(checked), forbidden))
        return message(piece->text);
    return std::nullopt;
}

// Splits the format into sections, skipping quoted text, escaped characters and brackets.
std::variant<std::vector<std::string>, std::string> format_sections(std::string_view text) {
    // There is one section from the start and each `;` outside quotes, escapes and brackets opens
    // another, so `0;;` gives three: `0` and two empty ones.
    std::vector<std::string> sections(1);
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '"') {
            std::size_t close = text.find('"', i + 1);
            if (close == std::string_view::npos) return std::string("has an unclosed `\"` quote");
            i = close;
        } else if (c == '\\' || c == '*' || c == '_') {
            // The character after one of these is consumed unseen, so `\;` doesn't open a section
            // and `\"` doesn't open a quote.
            if (i + 1 == text.size())
                return fmt::format("ends with `{}`, which needs a character after it", c);
            // A following multi-byte character is skipped whole.
            i = text::utf8_character_end(text, i + 1) - 1;
        } else if (c == ';') {
            sections.emplace_back();
        } else if (c == '[') {
            // Searching for either bracket tells a nested `[` from a missing `]` in one step.
            std::size_t close = text.find_first_of("[]", i + 1);
            if (close == std::string_view::npos) return std::string("has an unclosed `[` bracket");
            if (text[close] == '[') return std::string("has a `[` inside `[ ]`");
            i = close;
        } else if (c == ']') {
            return std::string("has a `]` without a matching `[`");
        } else {
            // Only what lies outside quotes, escapes and brackets is kept, so the later code check
            // never sees literal text.
            sections.back() += c;
        }
    }
    return sections;
}

// Takes out the word `General` in any letter case, because letters such as N and R would be
// refused as codes on their own.
std::string remove_general(std::string_view code) {
    std::string out;
    for (std::size_t i = 0; i < code.size();) {
        std::string_view rest = code.substr(i);
        // At least seven bytes must be left, which keeps `rest[k]` within the text.
        bool general = rest.size() >= 7;
        // Setting bit 0x20 turns `G` (0x47) into `g` (0x67), so both cases of a letter match.
        for (std::size_t k = 0; general && k < 7; ++k) general = (rest[k] | 0x20) == "general"[k];
        if (general) {
            i += 7;
            continue;
        }
        out += code[i++];
    }
    return out;
}

std::optional<std::string> check_section_codes(std::string_view code) {
    // Works on decoded characters, so that a refused multi-byte one is shown whole in the message.
    std::u32string upper = text::decode_utf8(remove_general(code));
    for (char32_t& c : upper) {
        if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
    }
    std::u32string_view rest = upper;
    constexpr std::u32string_view literals = U"$-+/():!^&'~{}<>= ";
    constexpr std::u32string_view codes = U"#%,.0?BDGHMSY123456789@";
    while (!rest.empty()) {
        // A and P are not codes by themselves and pass only inside these two markers: `h:mm AM/PM`
        // is consumed as H, `:`, M, M, a space and then the marker.
        if (rest.starts_with(U"AM/PM")) {
            rest.remove_prefix(5);
        } else if (rest.starts_with(U"A/P")) {
            rest.remove_prefix(3);
        } else if (rest.starts_with(U"E+") || rest.starts_with(U"E-")) {
            rest.remove_prefix(2);
        } else if (rest.front() == U'E' || codes.find(rest.front()) != std::u32string_view::npos ||
                   literals.find(rest.front()) != std::u32string_view::npos) {
            rest.remove_prefix(1);
        } else {
            return fmt::format(
                "has `{}`, which isn't part of an Excel number format; put literal text in double quotes",
                text::encode_utf8(rest.substr(0, 1)));
        }
    }
    return std::nullopt;
}

std::optional<ColumnWidth> width_value(const Json& value) {
    if (value.is_string() && value.get_ref<const std::string&>() == "auto") return ColumnWidth{};
    if (!value.is_number()) return std::nullopt;
    double characters = value.get<double>();
    // Written as a negated range so that NaN, for which both comparisons are false, is refused
    // too; 0 is refused and 255 accepted.
    if (!(characters > 0 && characters <= 255)) return std::nullopt;
    return ColumnWidth{characters};
}

// Reads a string option through its check; the message names the column and the key.
void read_checked_text(std::optional<std::string>& field, std::string_view column, std::string_view key,
                       const Json& value, std::optional<std::string> (*check)(std::string_view),
                       std::vector<std::string>& messages) {
    if (!value.is_string()) {
        messages.push_back(fmt::format("column `{}`: `{}` must be a string", column, key));
        return;
    }
    const std::string& text = value.get_ref<const std::string&>();
    if (auto problem = check(text)) {
        messages.push_back(fmt::format("column `{}`: {} `{}` {}", column, key, text, *problem));
        return;
    }
    // Reached only when the check passes; otherwise the field stays empty and the message tells
    // why.
    field = text;
}

ColumnOptions read_column(std::string_view column, const Json& options, std::vector<std::string>& messages) {
    ColumnOptions read;
    for (const auto& [key, value] : options.items()) {
        if (key == "format") {
            read_checked_text(read.format, column, key, value, validate_number_format, messages);
        } else if (key == "formula") {
            read_checked_text(read.formula, column, key, value, validate_row_formula, messages);
        } else if (key == "total") {
            read_checked_text(read.total, column, key, value, validate_column_total, messages);
        } else if (key == "width") {
            read.width = width_value(value);
            if (!read.width) {
                messages.push_back(fmt::format(
                    "column `{}`: `width` must be `auto` or a number of characters from 1 to 255", column));
            }
        } else if (key == "style") {
            ParsedOptions<CellStyle> style = parse_cell_style(value);
            // What was read of the style is stored even when messages came with it; those are
            // passed on with the column's name in front.
            read.style = style.value;
            for (const std::string& message : style.messages) {
                messages.push_back(fmt::format("column `{}`: `style`: {}", column, message));
            }
        } else {
            messages.push_back(
                fmt::format("column `{}`: unknown key `{}`; expected `format`, `formula`, `total`, "
                            "`width`, `style`",
                            column, key));
        }
    }
    return read;
}

}  // namespace

// Splits a template into literal text and references: `={Price}*2+SUM({Qty:*})` gives text `=`,
// cell `Price`, text `*2+SUM(`, column `Qty` and text `)`. The leading `=` stays in the first text
// piece.
std::variant<std::vector<FormulaPiece>, std::string> validate_formula(std::string_view text) {
    if (!text.starts_with('=')) return std::string("must start with `=`");
    std::vector<FormulaPiece> pieces;
    std::string literal;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // Doubled braces are tested before single ones, from left to right, so `={{{A}}}` gives
        // text `={`, cell `A` and text `}`.
        bool doubled = i + 1 < text.size() && text[i + 1] == c;
        if ((c == '{' || c == '}') && doubled) {
            literal += c;
            ++i;
            continue;
        }
        if (c == '}') return std::string("has a `}` without a matching `{` (write `}}` for a literal brace)");
        if (c != '{') {
            literal += c;
            continue;
        }
        // Flushes the text before the reference and empties `literal` for what follows; two
        // adjacent references get no empty piece between them.
        if (!literal.empty()) pieces.push_back({FormulaPiece::Kind::text, std::exchange(literal, {})});
        std::size_t close = text.find_first_of("{}", i + 1);
        if (close == std::string_view::npos) return std::string("has an unclosed `{`");
        if (text[close] == '{') return std::string("has a `{` inside `{ }`");
        std::string_view reference = text.substr(i + 1, close - i - 1);
        // The suffix comes off before the blanks are trimmed, so `{ Qty :*}` names the column
        // `Qty`, and `{:*}` is refused as empty.
        bool whole_column = reference.ends_with(":*");
        if (whole_column) reference.remove_suffix(2);
        std::string name = trim_blanks(reference);
        if (name.empty()) return std::string("has an empty `{}` reference");
        pieces.push_back(
            {whole_column ? FormulaPiece::Kind::column : FormulaPiece::Kind::cell, std::move(name)});
        // The loop's own increment then steps past the closing brace.
        i = close;
    }
    if (!literal.empty()) pieces.push_back({FormulaPiece::Kind::text, std::move(literal)});
    return pieces;
}

std::optional<std::string> validate_row_formula(std::string_view text) {
    // The lambda must capture nothing, since formula_without takes a plain function pointer. In
    // its format string `{{` and `}}` print single braces, so the name Qty shows as `{Qty:*}`.
    return formula_without(text, FormulaPiece::Kind::column, [](std::string_view name) {
        return fmt::format(
            "uses `{{{0}:*}}`, a whole column, which only a `total` can use; a row formula refers to "
            "cells on its own row, like `{{{0}}}`",
            name);
    });
}

std::optional<std::string> validate_column_total(std::string_view text) {
    if (text.starts_with('=')) {
        return formula_without(text, FormulaPiece::Kind::cell, [](std::string_view name) {
            return fmt::format(
                "uses `{{{0}}}`, a cell on the same row, which a totals row doesn't have; use "
                "`{{{0}:*}}` for the whole column",
                name);
        });
    }
    // Keywords match exactly, so `Sum` is refused.
    for (const auto& [keyword, function] : total_keywords) {
        if (text == keyword) return std::nullopt;
    }
    return std::string(
        "must be one of `sum`, `average`, `count`, `min`, `max` or a formula starting with `=`");
}

std::optional<std::string> validate_number_format(std::string_view text) {
    // Must be checked here: an empty text would split into one empty section, which passes the
    // code check.
    if (trim_blanks(text).empty()) return std::string("is empty");
    auto split = format_sections(text);
    if (auto* problem = std::get_if<std::string>(&split)) return *problem;
    const auto& sections = std::get<std::vector<std::string>>(split);
    // Three separators make the four allowed sections; a `;` in quotes doesn't count.
    if (sections.size() > 4) {
        return fmt::format("has {} `;` sections; Excel allows at most four (positive;negative;zero;text)",
                           sections.size());
    }
    for (const std::string& section : sections) {
        if (auto problem = check_section_codes(section)) return problem;
    }
    return std::nullopt;
}

// The result may be partial, so callers must look at the messages as well as the value.
ParsedOptions<ColumnOptionsMap> parse_column_options(const Json& value) {
    ParsedOptions<ColumnOptionsMap> parsed;
    if (!value.is_object()) {
        parsed.messages.push_back(
            "`columns` must be a map from column name to options like `{format: \"#,##0.00\"}`");
        return parsed;
    }
    for (const auto& [column, options] : value.items()) {
        if (!options.is_object()) {
            parsed.messages.push_back(
                fmt::format("column `{}` must be a map of options like `{{format: \"#,##0.00\"}}`", column));
            continue;
        }
        // A column whose options all failed still gets an entry, with nothing set; one that isn't
        // a map gets only a message.
        parsed.value[column] = read_column(column, options, parsed.messages);
    }
    return parsed;
}

// The inverse of width_value: a width without a number becomes the text `auto`.
Json column_width_json(const ColumnWidth& width) {
    if (!width.characters) return "auto";
    return *width.characters;
}

// Unset options leave no key, and the keys come out in this fixed order because the JSON type
// keeps insertion order, whatever order they were read in.
Json column_options_json(const ColumnOptions& options) {
    Json json = Json::object();
    if (options.format) json["format"] = *options.format;
    if (options.formula) json["formula"] = *options.formula;
    if (options.total) json["total"] = *options.total;
    if (options.width) json["width"] = column_width_json(*options.width);
    if (options.style) json["style"] = cell_style_json(*options.style);
    return json;
}

// Columns come out in the map's byte order of names, not in the order they were given; no columns
// give an empty object.
Json column_options_map_json(const ColumnOptionsMap& columns) {
    Json json = Json::object();
    for (const auto& [name, options] : columns) json[name] = column_options_json(options);
    return json;
}

}  // namespace kiv
