#include "kiv-core/src/lookups/lookup_sql.h"

#include "kiv-core/src/dates/pattern.h"
#include "kiv-core/src/lookups/float_text.h"

namespace kiv {
namespace {

// A text with ' or \ is cut at each of them; the runs between are quoted, the characters
// themselves become chr(39) and chr(92), all joined with ||.
std::string text_sql(const std::string& text) {
    if (text.find_first_of("'\\") == std::string::npos) return "'" + text + "'";
    std::string sql = "(";
    bool first = true;
    const auto add = [&](std::string_view piece) {
        if (!first) sql += " || ";
        first = false;
        sql += piece;
    };
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != '\'' && text[i] != '\\') continue;
        if (i > start) add("'" + text.substr(start, i - start) + "'");
        if (i < text.size()) add(text[i] == '\'' ? "chr(39)" : "chr(92)");
        start = i + 1;
    }
    return sql + ")";
}

struct ValueSql {
    std::string operator()(const LookupNull&) const { return "NULL"; }
    std::string operator()(const std::string& text) const { return text_sql(text); }
    std::string operator()(std::int64_t value) const { return std::to_string(value); }
    std::string operator()(double value) const { return float_text_sql(value); }
    std::string operator()(bool value) const { return value ? "true" : "false"; }
    std::string operator()(const LookupDate& date) const {
        return "date '" + dates::date_text(date.day) + "'";
    }
};

std::string joined(const std::vector<std::string>& pieces, std::string_view separator) {
    std::size_t size = 0;
    for (const auto& piece : pieces) size += piece.size() + separator.size();
    std::string text;
    text.reserve(size);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0) text += separator;
        text += pieces[i];
    }
    return text;
}

}  // namespace

std::string lookup_value_sql(const LookupCell& cell) { return std::visit(ValueSql{}, cell); }

std::string lookup_row_sql(const std::vector<LookupCell>& row) {
    std::vector<std::string> values;
    values.reserve(row.size());
    for (const auto& cell : row) values.push_back(lookup_value_sql(cell));
    return "(" + joined(values, ", ") + ")";
}

std::string lookup_inline_sql(const LookupTable& table) {
    const std::string names = joined(table.columns, ", ");
    if (table.rows.empty()) {
        const std::vector<std::string> nulls(table.columns.size(), "NULL");
        return "(select * from (values (" + joined(nulls, ", ") + ")) as t(" + names + ") where 1 = 0)";
    }
    std::vector<std::string> rows;
    rows.reserve(table.rows.size());
    for (const auto& row : table.rows) rows.push_back(lookup_row_sql(row));
    return "(select * from (values\n  " + joined(rows, ",\n  ") + "\n) as t(" + names + "))";
}

}  // namespace kiv
