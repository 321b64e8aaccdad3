#pragma once
// The rows of a live query or a lookup as templates see them: a QueryResult of Rows that share
// one column list. Both are immutable once made, so they may be shared between threads.

#include <memory>
#include <string>
#include <vector>

#include "lib/jinja/object.h"

namespace kiv {

using ColumnNames = std::shared_ptr<const std::vector<std::string>>;

class Row final : public jinja::Object {
  public:
    Row(ColumnNames columns, std::vector<jinja::Value> values)
        : columns_(std::move(columns)), values_(std::move(values)) {}

    const std::vector<std::string>& columns() const { return *columns_; }
    const std::vector<jinja::Value>& values() const { return values_; }

    jinja::ObjectKind repr() const override { return jinja::ObjectKind::sequence; }
    // A text is the first column of that name; an integer a 0-based index.
    std::optional<jinja::Value> get_value(const jinja::Value& key) const override;
    jinja::Enumeration enumerate() const override { return jinja::Enumeration::indexed(values_.size()); }
    void debug_text(std::string& out) const override;

  private:
    ColumnNames columns_;
    std::vector<jinja::Value> values_;
};

class QueryResult final : public jinja::Object {
  public:
    QueryResult(ColumnNames columns, std::vector<jinja::Value> rows, bool lenient)
        : columns_(std::move(columns)), rows_(jinja::List(std::move(rows))), lenient_(lenient) {}

    const std::vector<std::string>& columns() const { return *columns_; }
    // Row values, in result order.
    const std::vector<jinja::Value>& rows() const { return rows_.as_list(); }
    bool lenient() const { return lenient_; }

    jinja::ObjectKind repr() const override { return jinja::ObjectKind::sequence; }
    // `columns`, `rows`, and a row by its 0-based integer index.
    std::optional<jinja::Value> get_value(const jinja::Value& key) const override;
    jinja::Enumeration enumerate() const override { return jinja::Enumeration::indexed(rows().size()); }
    // column(name) and column(index).
    jinja::Result<jinja::Value> call_method(jinja::State& state, std::string_view name,
                                            jinja::Arguments& args) const override;
    void debug_text(std::string& out) const override;

  private:
    jinja::Result<jinja::Value> column(const jinja::Arguments& args) const;

    ColumnNames columns_;
    jinja::Value rows_;  // the list of Rows, handed out without a copy
    bool lenient_;
};

ColumnNames make_column_names(std::vector<std::string> names);
jinja::Value make_row_value(std::vector<jinja::Value> values, ColumnNames columns);
// A QueryResult whose rows each become a Row sharing the column list.
jinja::Value query_result_value(std::vector<std::string> columns,
                                std::vector<std::vector<jinja::Value>> rows);
// The empty placeholder that a lenient render gets in place of a live result.
jinja::Value lenient_query_result();

// The column names as a list of texts.
jinja::Value column_names_value(const std::vector<std::string>& names);

}  // namespace kiv
