/*
 * Writes result sets as Markdown for messages and derives a one-line summary from a title and a
 * text. The row count picks one of three layouts for a set; a cell becomes plain or number text
 * first and is escaped last, so the escaping covers whatever that text contains. The summary goes
 * the other way: it renders Markdown to plain text, masks it, flattens the lines and only then
 * cuts.
 */
#include "kiv-core/src/results/result_messages.h"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "kiv-core/src/secrets/secret_store.h"
#include "kiv-core/src/values/format.h"
#include "kiv-core/src/values/group_thousands.h"
#include "kiv-protocol/src/options/markdown.h"
#include "lib/text/utf8.h"

namespace kiv {

namespace {

using jinja::Value;

constexpr std::size_t shown_rows = 10;

std::string integer_text(jinja::Int i, const numbers::Locale& locale) {
    std::string digits;
    jinja::write_integer(digits, i);
    return numbers::group_digits(digits, locale.group);
}

// Integers keep every digit, whatever their size; a float without a fraction that fits in 64
// bits is written as that integer.
std::string number_text(const Value& value, const numbers::Locale& locale) {
    // A boolean is written as 1 or 0.
    if (value.is_bool()) return integer_text(value.as_bool() ? 1 : 0, locale);
    if (value.is_integer()) return integer_text(value.as_integer(), locale);
    const double f = value.as_float();
    const bool whole = std::isfinite(f) && std::trunc(f) == f;
    // The upper bound is exclusive because 9223372036854775808 is one more than the largest signed
    // 64-bit integer, and casting it would be undefined. The lower bound is itself a valid
    // integer. So 3.0 is written as the integer 3, while 2.5 goes on to the line below.
    if (whole && f >= -9223372036854775808.0 && f < 9223372036854775808.0)
        return integer_text(static_cast<std::int64_t>(f), locale);
    // An infinity is not `whole`, since that requires a finite number, hence its own test.
    return numbers::format_number(locale, f, whole || std::isinf(f) ? 0 : 2);
}

std::string plain_cell_text(const Value& value, const numbers::Locale& locale) {
    if (value.is_none() || value.is_undefined()) return {};
    if (value.is_number() || value.is_bool()) return number_text(value, locale);
    return jinja::text_of(value).value_or(std::string());
}

// Returns a reference, so the value for a missing cell is static and outlives the call.
const Value& cell_at(std::span<const Value> row, std::size_t i) {
    static const Value missing;
    return i < row.size() ? row[i] : missing;
}

std::string set_block(const MessageResultSet& set, const numbers::Locale& locale) {
    if (set.row_count == 0) return escape_markdown(set.name) + ": no rows";
    if (set.row_count == 1) {
        // Should the kept rows be empty although one row was counted, the span is empty and each
        // column still gets its line.
        const std::span<const Value> first = set.rows.empty() ? std::span<const Value>() : set.rows.front();
        return fmt::format("{}", fmt::join(format_column_lines(set.columns, first, locale), "\n"));
    }
    std::string block = "**" + escape_markdown(set.name) + "**";
    const std::size_t shown = std::min(set.rows.size(), shown_rows);
    for (std::size_t r = 0; r < shown; ++r) {
        block += "\n- ";
        for (std::size_t c = 0; c < set.rows[r].size(); ++c) {
            if (c > 0) block += ", ";
            block += format_message_cell(set.rows[r][c], locale);
        }
    }
    // The rest is counted from the rows the query returned, not from those kept: with 25 returned
    // and 10 shown it is 15, and with only 4 kept it is 21.
    if (set.row_count > shown) block += "\n+ " + group_thousands(set.row_count - shown) + " more";
    return block;
}

// Where the first `count` characters of a UTF-8 text end, or npos when it has no more.
std::size_t end_of_characters(std::string_view text, std::size_t count) {
    std::size_t end = 0;
    for (std::size_t n = 0; n < count && end < text.size(); ++n) end = ::text::utf8_character_end(text, end);
    // A text of exactly `count` characters also gives npos: for "abc", a count of 2 gives 2 and a
    // count of 3 gives npos.
    return end < text.size() ? end : std::string_view::npos;
}

}  // namespace

std::string format_message_cell(const Value& value, const numbers::Locale& locale) {
    return escape_markdown(plain_cell_text(value, locale));
}

std::vector<std::string> format_column_lines(std::span<const std::string> columns, std::span<const Value> row,
                                             const numbers::Locale& locale) {
    std::vector<std::string> lines;
    lines.reserve(columns.size());
    for (std::size_t i = 0; i < columns.size(); ++i)
        lines.push_back(escape_markdown(columns[i]) + ": " + format_message_cell(cell_at(row, i), locale));
    return lines;
}

std::string format_result_message(std::span<const MessageResultSet> sets, const numbers::Locale& locale) {
    std::string body;
    for (std::size_t i = 0; i < sets.size(); ++i) {
        if (i > 0) body += "\n\n";
        body += set_block(sets[i], locale);
    }
    return body;
}

std::string message_summary(std::string_view title, std::string_view text, std::size_t max_chars) {
    const std::string plain = render_markdown_plain(text);
    // Masking comes before the cut, since a value cut in half could no longer be matched whole.
    std::string lines = mask_text(plain).str();
    std::string joined;
    for (char c : lines) {
        if (c == '\n')
            joined += " \u00B7 ";
        else
            joined += c;
    }
    std::string summary = mask_text_with_pieces(title).str() + " \u2014 " + joined;
    if (end_of_characters(summary, max_chars) == std::string_view::npos) return summary;
    // Must come before the subtraction below, which would wrap around at zero.
    if (max_chars == 0) return {};
    // The ellipsis counts as one character: with a limit of 5, four characters stay and it is the
    // fifth. The summary is known to be longer than the limit here, so the position is never npos.
    summary.resize(end_of_characters(summary, max_chars - 1));
    return summary + "\u2026";
}

std::string message_with_title(std::string_view title, std::string_view text) {
    return fmt::format("# {}\n\n{}\n", title, text);
}

}  // namespace kiv
