/*
 * Builds the tabular values that templates index and answers lookups on them. Vectors of cells
 * become row objects, which share one list of column names, and a result object wraps them.
 * Lookups go by text or by integer; a key that matches nothing gives an empty optional, whereas a
 * bad argument to `column` gives an error that describes it. A lenient result is made with no
 * columns and no rows.
 */
#include "kiv-core/src/results/query_result.h"

#include <fmt/format.h>

#include "kiv-core/src/values/errors.h"

namespace kiv {

namespace {

using jinja::Value;

Value object_value(std::shared_ptr<const jinja::Object> object) { return Value(std::move(object)); }

// A non-negative integer key below `size`.
std::optional<std::size_t> index_below(const Value& key, std::size_t size) {
    // The sign is tested before the cast to an unsigned index, so -1 is refused rather than
    // counted from the end. With a size of 3, the keys 0, 1 and 2 pass.
    if (!key.is_integer()) return std::nullopt;
    const jinja::Int i = key.as_integer();
    if (i < 0 || i >= static_cast<jinja::Int>(size)) return std::nullopt;
    return static_cast<std::size_t>(i);
}

// Takes the first match, so of two columns with the same name the later one can be reached only by
// its index.
std::optional<std::size_t> column_index(const std::vector<std::string>& columns, std::string_view name) {
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (columns[i] == name) return i;
    return std::nullopt;
}

void write_debug_list(std::string& out, const std::vector<Value>& values) {
    (void)jinja::write_debug(out, Value(jinja::List(values)));
}

}  // namespace

Value column_names_value(const std::vector<std::string>& names) {
    jinja::List list;
    list.reserve(names.size());
    for (const auto& name : names) list.emplace_back(name);
    return Value(std::move(list));
}

ColumnNames make_column_names(std::vector<std::string> names) {
    return std::make_shared<const std::vector<std::string>>(std::move(names));
}

Value make_row_value(std::vector<Value> values, ColumnNames columns) {
    return object_value(std::make_shared<const Row>(std::move(columns), std::move(values)));
}

Value query_result_value(std::vector<std::string> columns, std::vector<std::vector<Value>> rows) {
    // Each row gets a copy of this pointer, not of the names. It may be moved away only after the
    // loop below, which still reads it.
    ColumnNames names = make_column_names(std::move(columns));
    std::vector<Value> row_values;
    row_values.reserve(rows.size());
    for (auto& row : rows) row_values.push_back(make_row_value(std::move(row), names));
    return object_value(std::make_shared<const QueryResult>(std::move(names), std::move(row_values), false));
}

Value lenient_query_result() {
    return object_value(
        std::make_shared<const QueryResult>(make_column_names({}), std::vector<Value>{}, true));
}

// --- Row ----------------------------------------------------------------------------------------

std::optional<Value> Row::get_value(const Value& key) const {
    if (key.is_string()) {
        const auto i = column_index(*columns_, key.as_string());
        // A row may hold fewer cells than there are columns; the name of a column past its last
        // cell then counts as not found.
        if (!i || *i >= values_.size()) return std::nullopt;
        return values_[*i];
    }
    const auto i = index_below(key, values_.size());
    if (!i) return std::nullopt;
    return values_[*i];
}

void Row::debug_text(std::string& out) const {
    out += "Row { columns: ";
    (void)jinja::write_debug(out, column_names_value(*columns_));
    out += ", values: ";
    write_debug_list(out, values_);
    out += " }";
}

// --- QueryResult --------------------------------------------------------------------------------

std::optional<Value> QueryResult::get_value(const Value& key) const {
    if (key.is_string()) {
        const std::string& name = key.as_string();
        if (name == "columns") return column_names_value(*columns_);
        if (name == "rows") return rows_;
        return std::nullopt;
    }
    const auto i = index_below(key, rows().size());
    if (!i) return std::nullopt;
    return rows()[*i];
}

jinja::Result<Value> QueryResult::call_method(jinja::State&, std::string_view name,
                                              jinja::Arguments& args) const {
    if (name != "column") return jinja::fail(jinja::ErrorKind::unknown_method);
    return column(args);
}

jinja::Result<Value> QueryResult::column(const jinja::Arguments& args) const {
    // Comes before the argument check, so a lenient result accepts whatever arguments it is given.
    // It is made without columns, so a column name would otherwise fail below.
    if (lenient_) return Value(jinja::List{});
    if (args.size() != 1 || !args.keywords().empty())
        return invalid_operation("`column()` takes one column name or index");
    const Value& which = args[0];
    std::optional<std::size_t> index;
    if (which.is_string()) {
        index = column_index(*columns_, which.as_string());
        if (!index) {
            return invalid_operation(
                fmt::format("no column `{}` (columns: {})", which.as_string(), fmt::join(*columns_, ", ")));
        }
    } else {
        index = index_below(which, columns_->size());
    }
    // An unknown name has already returned above, so this error is for an integer out of range or
    // a key that is neither text nor integer.
    if (!index) return invalid_operation(fmt::format("no column {}", jinja::text_of(which).value_or("")));
    jinja::List values;
    values.reserve(rows().size());
    for (const Value& row : rows()) {
        // The cast is used without a check, so every entry of the list must be a Row, as
        // `query_result_value` makes them.
        const auto& cells = row.object_as<Row>()->values();
        // A row too short for this column adds a default Value, so that the list keeps one entry
        // per row and entry n still belongs to row n.
        values.push_back(*index < cells.size() ? cells[*index] : Value());
    }
    return Value(std::move(values));
}

void QueryResult::debug_text(std::string& out) const {
    out += "QueryResult { columns: ";
    (void)jinja::write_debug(out, column_names_value(*columns_));
    out += ", rows: ";
    (void)jinja::write_debug(out, rows_);
    out += lenient_ ? ", lenient: true }" : ", lenient: false }";
}

}  // namespace kiv
