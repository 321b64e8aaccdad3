/*
 * Lets a template read one result set as a map with fixed text keys. Entries are built from the
 * shared, constant set at each lookup and not cached, while the rows made here share one column
 * list. Enumeration and rendering both walk the same key table, and rendering asks the lookup for
 * its values.
 */
#include "kiv-core/src/results/result_value.h"

#include <array>
#include <string_view>

namespace kiv {

namespace {

using jinja::Value;

// Sets the order of the entries. Each key here needs a branch in `get_value`, because `render`
// uses that result without checking that it exists.
constexpr std::array<std::string_view, 6> keys = {"value", "first", "rows", "row_count", "columns", "sets"};

}  // namespace

Value result_value(std::shared_ptr<const MessageResultSet> set) {
    return Value(std::shared_ptr<const jinja::Object>(std::make_shared<const ResultValue>(std::move(set))));
}

// `set_` is declared first and so initialised first; `columns_` then reads the names through it,
// as the argument has been moved from. Swapping the two members would break this, and the set must
// not be null.
ResultValue::ResultValue(std::shared_ptr<const MessageResultSet> set)
    : set_(std::move(set)), columns_(make_column_names(set_->columns)) {}

Value ResultValue::row(std::size_t i) const { return make_row_value(set_->rows[i], columns_); }

std::optional<Value> ResultValue::get_value(const Value& key) const {
    if (!key.is_string()) return std::nullopt;
    const std::string& name = key.as_string();
    const auto& rows = set_->rows;
    if (name == "value") {
        if (rows.empty() || rows.front().empty()) return Value::none();
        return rows.front().front();
    }
    if (name == "first") return rows.empty() ? Value::none() : row(0);
    if (name == "rows") {
        jinja::List list;
        list.reserve(rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) list.push_back(row(i));
        return Value(std::move(list));
    }
    // May be larger than the length of `rows`, which has only the rows that were kept.
    if (name == "row_count") return Value(set_->row_count);
    if (name == "columns") return column_names_value(set_->columns);
    if (name == "sets") {
        // The constructor that reuses the column list is private and out of reach of make_shared,
        // hence the plain new.
        auto same = std::shared_ptr<const jinja::Object>(new ResultValue(set_, columns_));
        return Value(jinja::List{Value(std::move(same))});
    }
    return std::nullopt;
}

jinja::Enumeration ResultValue::enumerate() const {
    std::vector<Value> names;
    for (std::string_view key : keys) names.emplace_back(key);
    return jinja::Enumeration::names(std::move(names));
}

// The map of the six entries, where `sets` shows its set by the debug text: rendering the set
// it holds in full would render that set's `sets` again, without end.
jinja::Result<void> ResultValue::render(std::string& out) const {
    out += '{';
    for (std::string_view key : keys) {
        if (key != keys.front()) out += ", ";
        if (auto ok = jinja::write_debug(out, Value(key)); !ok) return ok;
        out += ": ";
        if (key == "sets") {
            out += "[ResultValue]";
            continue;
        }
        if (auto ok = jinja::write_debug(out, *get_value(Value(key))); !ok) return ok;
    }
    out += '}';
    return {};
}

}  // namespace kiv
