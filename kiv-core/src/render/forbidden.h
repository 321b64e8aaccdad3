#pragma once
// What the Limited environment puts in place of everything that needs an open connection, a
// source or another template: functions and values that fail with a fixed message.

#include <string>
#include <string_view>

#include "lib/jinja/object.h"

namespace jinja {
class Environment;
}

namespace kiv {

// "`{}()` can't be used here: ..." with the function's name.
std::string forbidden_function_text(std::string_view function);
// "`{}.*` can't be used here: ..." with the value's name.
std::string forbidden_value_text(std::string_view value);

// A value whose every attribute is an error and whose rendering is a write failure.
class Forbidden final : public jinja::Object {
  public:
    explicit Forbidden(std::string name) : name_(std::move(name)) {}
    std::optional<jinja::Value> get_value(const jinja::Value& key) const override;
    jinja::Result<void> render(std::string& out) const override;
    void debug_text(std::string& out) const override;

  private:
    std::string name_;
};

// run_query, columns, source, ref, lookup, dispatch and profile as refusing functions, then
// connection and destination as Forbidden values.
void register_forbidden_names(jinja::Environment& env);

}  // namespace kiv
