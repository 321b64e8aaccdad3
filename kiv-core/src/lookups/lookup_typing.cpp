/*
 * Turns a reader's text table into a typed one. type_lookup_table checks the column names and
 * declarations first, then sends every text that is present through convert_lookup_cell, which
 * picks one parser by the column's type. The parsers report failure as a message quoting the text,
 * and type_lookup_table puts the row and column in front of it. Each parser takes a text only as a
 * whole, so a value with something left over is refused and never cut short.
 */
#include "kiv-core/src/lookups/lookup_typing.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <optional>

#include <fmt/format.h>

#include "kiv-core/src/dates/parse.h"
#include "kiv-core/src/lookups/lookup_declarations.h"
#include "lib/text/white_space.h"

namespace kiv {
namespace {

std::unexpected<base::Error> refused(std::string_view text, std::string_view what) {
    return base::fail(fmt::format("`{}` {}", text, what));
}

// A `+` may stand before the text, once; `-` is the parser's own.
std::optional<std::string_view> without_plus(std::string_view text) {
    if (!text.starts_with('+')) return text;
    text.remove_prefix(1);
    // Without this test `+-5` would lose its plus and be read as -5.
    if (text.starts_with('+') || text.starts_with('-')) return std::nullopt;
    return text;
}

// An optional sign, then the digits of a value within 64 bits.
base::Result<LookupCell> to_integer(std::string_view text) {
    const auto digits = without_plus(text);
    std::int64_t value = 0;
    if (!digits) return refused(text, "isn't an integer");
    const auto [end, error] = std::from_chars(digits->data(), digits->data() + digits->size(), value);
    // from_chars stops at the first character it can't use: `12,5` gives 12 and stops at the
    // comma, so the end test refuses it. An empty text or a value beyond 64 bits is refused by the
    // error code.
    if (error != std::errc() || end != digits->data() + digits->size())
        return refused(text, "isn't an integer");
    return LookupCell(value);
}

// Decimal digits with an optional point and exponent, or inf, infinity and nan in any case;
// an optional sign before either.
std::optional<double> parse_number(std::string_view text) {
    const auto body = without_plus(text);
    if (!body || body->find('(') != std::string_view::npos) return std::nullopt;  // no nan(payload)
    double value = 0;
    const auto [end, error] = std::from_chars(body->data(), body->data() + body->size(), value);
    // Tested before the range error, so `1e999x` is refused as text and not taken for a number
    // that is too large.
    if (end != body->data() + body->size()) return std::nullopt;
    // Beyond the range the value is an infinity or a zero, as a decimal reader gives it.
    if (error == std::errc::result_out_of_range) return std::strtod(std::string(*body).c_str(), nullptr);
    // An empty text passes the end test, as from_chars stops where it began, and is refused here.
    if (error != std::errc()) return std::nullopt;
    return value;
}

// parse_number lets infinities and nan through, so they are refused here with their own message:
// `inf` and `1e999` aren't finite, while `abc` isn't a number. `1e-999` becomes zero and is
// accepted.
base::Result<LookupCell> to_number(std::string_view text) {
    const auto value = parse_number(text);
    if (!value) return refused(text, "isn't a number");
    if (!std::isfinite(*value)) return refused(text, "isn't a finite number");
    return LookupCell(*value);
}

// Only ASCII letters are lowered, so the result doesn't depend on the locale: `Yes` and `YES` are
// both true. An empty text matches neither list and is refused.
base::Result<LookupCell> to_boolean(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (lower == "true" || lower == "yes" || lower == "y" || lower == "1") return LookupCell(true);
    if (lower == "false" || lower == "no" || lower == "n" || lower == "0") return LookupCell(false);
    return refused(text, "isn't a boolean (true/false)");
}

base::Result<LookupCell> to_date(std::string_view text) {
    const auto day = dates::parse_ymd_date(text);
    if (!day) return refused(text, "isn't a date (YYYY-MM-DD)");
    return LookupCell(LookupDate{*day});
}

// Both directions are needed: type_lookup_table goes from the data's columns to the declarations,
// so a declared name that the data lacks would go unnoticed without the second loop.
base::Result<void> check_columns(const TextTable& table,
                                 const std::map<std::string, LookupColumnType>& declared) {
    for (const auto& name : table.columns) {
        if (!lookup_name_regex(name))
            return base::fail(
                "column `" + name +
                "`: names must be letters, digits and `_`, not starting with a digit, so SQL can use "
                "them unquoted");
    }
    for (const auto& [name, type] : declared) {
        if (std::find(table.columns.begin(), table.columns.end(), name) != table.columns.end()) continue;
        std::string listed;
        for (const auto& column : table.columns) listed += (listed.empty() ? "" : ", ") + column;
        return base::fail("the config types column `" + name + "`, which isn't in the data (" + listed + ")");
    }
    return {};
}

}  // namespace

base::Result<LookupCell> convert_lookup_cell(std::string text, LookupColumnType type) {
    if (type == LookupColumnType::string) return LookupCell(std::move(text));
    // `trimmed` points into `text`, so `text` must not be moved from until the parser has
    // returned.
    const std::string_view trimmed = ::text::trim_white_space(text);
    switch (type) {
        case LookupColumnType::integer:
            return to_integer(trimmed);
        case LookupColumnType::number:
            return to_number(trimmed);
        case LookupColumnType::boolean:
            return to_boolean(trimmed);
        case LookupColumnType::date:
            return to_date(trimmed);
        case LookupColumnType::string:
            break;
    }
    return LookupCell(std::move(text));
}

base::Result<LookupTable> type_lookup_table(TextTable table,
                                            const std::map<std::string, LookupColumnType>& declared) {
    if (auto checked = check_columns(table, declared); !checked) return std::unexpected(checked.error());
    LookupTable typed;
    typed.types.reserve(table.columns.size());
    for (const auto& name : table.columns) {
        const auto found = declared.find(name);
        // A column the config doesn't type stays a string.
        typed.types.push_back(found == declared.end() ? LookupColumnType::string : found->second);
    }
    typed.rows.reserve(table.rows.size());
    for (auto& row : table.rows) {
        std::vector<LookupCell> cells;
        cells.reserve(typed.types.size());
        for (std::size_t c = 0; c < typed.types.size(); ++c) {
            // Every row must hold at least as many cells as there are columns; the index isn't
            // checked here.
            auto& text = row.cells[c];
            if (!text) {
                // A missing text is null in a column of any type. A text that is present but empty
                // goes to the parser instead, and integer, number and boolean refuse it.
                cells.emplace_back(LookupNull{});
                continue;
            }
            auto cell = convert_lookup_cell(std::move(*text), typed.types[c]);
            if (!cell)
                return base::fail(row.position + ", column `" + table.columns[c] +
                                  "`: " + cell.error().message);
            cells.push_back(std::move(*cell));
        }
        typed.rows.push_back(std::move(cells));
        // The texts are done with: freeing them as we go keeps one copy of the table at a time.
        std::vector<std::optional<std::string>>().swap(row.cells);
    }
    // Moved last, because the error message above takes the column's name from `table.columns`.
    typed.columns = std::move(table.columns);
    return typed;
}

}  // namespace kiv
