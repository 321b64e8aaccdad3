/*
 * Writes a lookup table as one parenthesised select that can stand inside a larger query. Cells
 * become literals, rows become parenthesised lists, and select_over_values wraps them with the
 * column names. The form chosen by inline_form_of is handed down through these calls, because
 * SQLite differs in its character function, its date literals and the way columns are named.
 */
#include "kiv-core/src/lookups/lookup_sql.h"

#include <fmt/format.h>

#include "kiv-core/src/dates/pattern.h"
#include "kiv-core/src/lookups/float_text.h"
#include "lib/text/join.h"

namespace kiv {
namespace {

// A text with ' or \ is cut at each of them; the runs between are quoted, the characters
// themselves become chr(39) and chr(92) (SQLite's char()), all joined with ||.
std::string text_sql(const std::string& text, InlineForm form) {
    const std::string_view code_point = form == InlineForm::sqlite ? "char" : "chr";
    // With nothing to cut, the text is one plain literal; an empty text takes this path too.
    if (text.find_first_of("'\\") == std::string::npos) return fmt::format("'{}'", text);
    std::string sql = "(";
    bool first = true;
    const auto add = [&](std::string_view piece) {
        if (!first) sql += " || ";
        first = false;
        sql += piece;
    };
    std::size_t start = 0;
    // Runs one step past the end, so that the last run is written too. The text it's becomes ('it'
    // || chr(39) || 's'). Empty runs are skipped, so a lone quote gives just (chr(39)).
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != '\'' && text[i] != '\\') continue;
        if (i > start) add(fmt::format("'{}'", std::string_view(text).substr(start, i - start)));
        if (i < text.size()) add(fmt::format("{}({})", code_point, text[i] == '\'' ? 39 : 92));
        start = i + 1;
    }
    return sql.append(")");
}

// One overload for each kind of LookupCell, chosen by the cell's exact type; a new kind needs its
// own here.
struct ValueSql {
    InlineForm form;
    std::string operator()(const LookupNull&) const { return "NULL"; }
    std::string operator()(const std::string& text) const { return text_sql(text, form); }
    std::string operator()(std::int64_t value) const { return std::to_string(value); }
    std::string operator()(double value) const { return float_text_sql(value); }
    std::string operator()(bool value) const { return value ? "true" : "false"; }
    // SQLite has no date literal; its date functions read dates as these texts.
    std::string operator()(const LookupDate& date) const {
        if (form == InlineForm::sqlite) return fmt::format("'{}'", dates::date_text(date.day));
        return fmt::format("date '{}'", dates::date_text(date.day));
    }
};

// SQLite takes no column list after a derived table; it names the columns of a `values` list
// column1, column2, ..., which the select list renames.
std::string sqlite_select_list(const std::vector<std::string>& columns) {
    std::vector<std::string> renamed;
    renamed.reserve(columns.size());
    // SQLite counts these columns from 1: id and name give "column1 as id, column2 as name".
    for (std::size_t i = 0; i < columns.size(); ++i)
        renamed.push_back(fmt::format("column{} as {}", i + 1, columns[i]));
    return renamed.empty() ? "*" : text::joined(renamed, ", ");
}

// `tail` goes after the derived table and before the last parenthesis, so a `where` there filters
// the listed rows.
std::string select_over_values(const LookupTable& table, const std::string& values, std::string_view tail,
                               InlineForm form) {
    if (form == InlineForm::sqlite)
        return "(select " + sqlite_select_list(table.columns) + " from (values" + values + ")" +
               std::string(tail) + ")";
    return "(select * from (values" + values + ") as t(" + text::joined(table.columns, ", ") + ")" +
           std::string(tail) + ")";
}

}  // namespace

InlineForm inline_form_of(std::string_view connection_type) {
    // The match is exact and case-sensitive; any other type gets the standard form.
    return connection_type == "sqlite" ? InlineForm::sqlite : InlineForm::standard;
}

std::string lookup_value_sql(const LookupCell& cell, InlineForm form) {
    return std::visit(ValueSql{form}, cell);
}

std::string lookup_row_sql(const std::vector<LookupCell>& row, InlineForm form) {
    std::vector<std::string> values;
    values.reserve(row.size());
    for (const auto& cell : row) values.push_back(lookup_value_sql(cell, form));
    return fmt::format("({})", text::joined(values, ", "));
}

std::string lookup_inline_sql(const LookupTable& table, InlineForm form) {
    if (table.rows.empty()) {
        // A `values` list needs at least one row, so an empty table lists one row of nulls and
        // filters it out, which keeps the column names. Columns a and b give (select * from
        // (values (NULL, NULL)) as t(a, b) where 1 = 0).
        const std::vector<std::string> nulls(table.columns.size(), "NULL");
        return select_over_values(table, " (" + text::joined(nulls, ", ") + ")", " where 1 = 0", form);
    }
    std::vector<std::string> rows;
    rows.reserve(table.rows.size());
    for (const auto& row : table.rows) rows.push_back(lookup_row_sql(row, form));
    return select_over_values(table, "\n  " + text::joined(rows, ",\n  ") + "\n", "", form);
}

}  // namespace kiv
