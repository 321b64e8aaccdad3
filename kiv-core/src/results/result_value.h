#pragma once
// A result set as a message template reads it, under its query's name: a map of `value`,
// `first`, `rows`, `row_count`, `columns` and `sets`.

#include <memory>

#include "kiv-core/src/results/message_result_set.h"
#include "kiv-core/src/results/query_result.h"
#include "lib/jinja/object.h"

namespace kiv {

class ResultValue final : public jinja::Object {
  public:
    explicit ResultValue(std::shared_ptr<const MessageResultSet> set);

    const MessageResultSet& set() const { return *set_; }

    jinja::ObjectKind repr() const override { return jinja::ObjectKind::map; }
    std::optional<jinja::Value> get_value(const jinja::Value& key) const override;
    jinja::Enumeration enumerate() const override;
    jinja::Result<void> render(std::string& out) const override;
    void debug_text(std::string& out) const override { out += "ResultValue"; }

  private:
    ResultValue(std::shared_ptr<const MessageResultSet> set, ColumnNames columns)
        : set_(std::move(set)), columns_(std::move(columns)) {}

    jinja::Value row(std::size_t i) const;

    std::shared_ptr<const MessageResultSet> set_;
    ColumnNames columns_;
};

jinja::Value result_value(std::shared_ptr<const MessageResultSet> set);

}  // namespace kiv
