#pragma once
// The arguments of a call: positional values and keyword pairs in the order written. A host
// function takes keywords by name; what it did not take is an error ("unknown keyword argument").

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/jinja/value.h"

namespace jinja {

class Arguments {
  public:
    Arguments() = default;
    Arguments(std::vector<Value> positional, std::vector<std::pair<std::string, Value>> keywords = {})
        : positional_(std::move(positional)),
          keywords_(std::move(keywords)),
          used_(keywords_.size(), false) {}

    std::size_t size() const { return positional_.size(); }
    bool empty() const { return positional_.empty() && keywords_.empty(); }
    const Value& operator[](std::size_t i) const { return positional_[i]; }
    const std::vector<Value>& positional() const { return positional_; }
    std::vector<Value>& positional() { return positional_; }
    const std::vector<std::pair<std::string, Value>>& keywords() const { return keywords_; }

    void push(Value v) { positional_.push_back(std::move(v)); }
    // The positional values, taken out (for their storage to serve another call).
    std::vector<Value> take_positional() { return std::move(positional_); }
    void push_keyword(std::string name, Value v);

    // The positional argument at `i`, or nothing when absent, none or undefined (an optional
    // argument given as none or undefined counts as not given).
    std::optional<Value> optional(std::size_t i) const;
    // Takes the keyword `name` (marking it used), or nothing when it was not given.
    std::optional<Value> take(std::string_view name);
    // Marks every keyword used (for functions that take any keywords).
    void take_all();
    // Fails with "unknown keyword argument 'x'" for the first keyword that was not taken.
    Result<void> check_keywords_used() const;
    // Fails with the missing-argument error when fewer than `min` positional arguments are given,
    // and with the too-many-arguments error when more than `max` are.
    Result<void> check_count(std::size_t min, std::size_t max, std::string_view function) const;

  private:
    std::vector<Value> positional_;
    std::vector<std::pair<std::string, Value>> keywords_;
    std::vector<bool> used_;
};

// Conversions of arguments. They fail with the bad-conversion error. A whole float such as 2.0
// counts as the integer 2; integers are range-checked.
Result<std::int64_t> to_i64(const Value& v);
Result<std::uint64_t> to_u64(const Value& v);
Result<std::int32_t> to_i32(const Value& v);
Result<std::uint32_t> to_u32(const Value& v);
Result<Int> to_int(const Value& v);
// Only booleans convert; none and undefined give false.
Result<bool> to_bool(const Value& v);
// The text form of any value; undefined gives the empty text.
Result<std::string> to_text(const Value& v);

}  // namespace jinja
