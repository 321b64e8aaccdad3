#pragma once
// Helpers shared by the built-in filters, tests, globals and methods.

#include <optional>
#include <string>
#include <string_view>

#include "lib/jinja/interpreter.h"

namespace jinja {

// The parameters of a built-in: by position, else by keyword, else a default.
class Params {
  public:
    Params(State& state, Arguments& args, std::string_view name)
        : in(static_cast<Interp&>(state)), line(in.line()), args_(&args), count_(args.size()), name_(name) {}
    // Positional values read where they are, and no keywords: a built-in filter called by the
    // engine itself, without building arguments.
    Params(Interp& interp, std::uint32_t l, const Value* const* values, std::size_t count,
           std::string_view name)
        : in(interp), line(l), values_(values), count_(count), name_(name) {}

    std::size_t size() const { return count_; }
    const Value& at(std::size_t i) const { return values_ ? *values_[i] : (*args_)[i]; }
    Value get(std::size_t i, std::string_view keyword, Value fallback = Value()) {
        if (i < count_) return at(i);
        if (auto v = take_keyword(keyword)) return std::move(*v);
        return fallback;
    }
    // As get, without copying a positional value; a keyword's value or the fallback is kept in
    // `held`.
    const Value& param(std::size_t i, std::string_view keyword, Value& held, Value fallback = Value()) {
        if (i < count_) return at(i);
        held = args_ ? get(i, keyword, std::move(fallback)) : std::move(fallback);
        return held;
    }
    std::optional<Value> take_keyword(std::string_view keyword) {
        return args_ ? args_->take(keyword) : std::nullopt;
    }
    void take_all_keywords() {
        if (args_) args_->take_all();
    }
    const std::vector<std::pair<std::string, Value>>& keywords() const;
    // Ends the reading: too many positional arguments or unused keywords fail.
    void done(std::size_t max_positional) {
        if (count_ > max_positional)
            in.raise(ErrorKind::too_many_arguments, "'" + std::string(name_) + "' got too many arguments",
                     line);
        if (args_) in.unwrap(args_->check_keywords_used(), line);
    }
    // The arguments as built; made from the positional values when there were none.
    Arguments& args();

    Interp& in;
    std::uint32_t line;

  private:
    Arguments* args_ = nullptr;
    const Value* const* values_ = nullptr;
    std::size_t count_;
    std::string_view name_;
    std::optional<Arguments> made_;
};

// The values a built-in test is given, the tested value first.
class TestArgs {
  public:
    TestArgs(Interp& interp, std::uint32_t l, const Value* const* values, std::size_t count)
        : in(interp), line(l), values_(values), count_(count) {}
    std::size_t size() const { return count_; }
    const Value& at(std::size_t i) const { return *values_[i]; }

    Interp& in;
    std::uint32_t line;

  private:
    const Value* const* values_;
    std::size_t count_;
};

// A built-in test. The engine runs it on the values themselves, without building arguments;
// called as a Callable it reads the positional arguments.
class BuiltinTest final : public Callable {
  public:
    using Fn = bool (*)(TestArgs&);
    BuiltinTest(std::string name, Fn fn) : name_(std::move(name)), fn_(fn) {}
    Result<Value> call(State& state, Arguments& args) const override;
    std::string_view name() const override { return name_; }
    bool run(TestArgs& args) const { return fn_(args); }

  private:
    std::string name_;
    Fn fn_;
};

// The built-in filters take their parameters through Params.
using BuiltinFilter = Value (*)(Params&);
// The text form of a text filter's result appended to `out`, for a result that is printed.
using BuiltinWriter = void (*)(Params&, std::string& out);
// A built-in filter, which the engine calls directly on the values (Params over pointers).
class BuiltinFilterCallable final : public Callable {
  public:
    BuiltinFilterCallable(std::string name, BuiltinFilter fn, BuiltinWriter writer = nullptr)
        : name_(std::move(name)), fn_(fn), writer_(writer) {}
    Result<Value> call(State& state, Arguments& args) const override;
    std::string_view name() const override { return name_; }
    Value run(Params& p) const { return fn_(p); }
    bool writes() const { return writer_ != nullptr; }
    void write(Params& p, std::string& out) const { writer_(p, out); }

  private:
    std::string name_;
    BuiltinFilter fn_;
    BuiltinWriter writer_;
};
void add_builtin_filter(Environment& env, std::string name, BuiltinFilter fn, BuiltinWriter writer);
// The text filters (wordwrap, striptags, urlencode), registered by register_filters.
void register_text_filters(Environment& env);
// The filtered value, which must be defined in strict mode, and its text form.
const Value& subject(Params& p);
std::string subject_text(Params& p);
// What iterating the filtered value yields: a list where it is, else iterated into `held`.
const List& subject_items(Params& p, List& held);
// The entries of a map, or of a host object of the map kind (each key of its enumeration with
// the value it gives); nothing for any other value.
std::optional<std::vector<Map::Entry>> map_entries(Params& p, const Value& v);
// A text result, marked safe when the filtered value was.
Value text_result(Params& p, std::string s);
Int int_param(Params& p, std::size_t i, std::string_view name, Int fallback);
bool bool_param(Params& p, std::size_t i, std::string_view name, bool fallback);
// Nothing for none or undefined.
std::optional<std::string> text_param(Params& p, std::size_t i, std::string_view name);

// One step of a chain of text filters, appended to `out`: what the filter writes of `text`.
void append_text_step(Interp& in, std::string& out, const TextStep& step, std::string_view text);

// The parameters of `truncate`.
struct Truncation {
    Int length = 255;
    bool killwords = false;
    std::string_view end = "...";
    Int leeway = 5;
};
// Whether `truncate` shortens the text; fails when `end` is longer than `length`.
bool truncates(Interp& in, std::string_view s, const Truncation& t, std::uint32_t line);
// What `truncate` gives of the text, appended to `out`.
void append_truncated(Interp& in, std::string& out, std::string_view s, const Truncation& t,
                      std::uint32_t line);

// Python's str.replace; a negative count replaces every occurrence.
std::string replace_text(const std::string& s, const std::string& old, const std::string& repl, Int count);
void append_replaced(std::string& out, std::string_view s, std::string_view old, std::string_view repl,
                     Int count);

}  // namespace jinja
