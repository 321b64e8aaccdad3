// The built-in globals: range, namespace, dict, cycler and joiner.

#include <mutex>

#include "lib/jinja/builtins.h"
#include "lib/jinja/object.h"

namespace jinja {
namespace {

// Reads one argument of range as an integer. An error value, or an undefined one in strict mode,
// raises in `need`; a value that `to_int` refuses raises its error at the line of the call.
Int whole(Params& p, const Value& v) {
    auto i = to_int(p.in.need(v, p.line));
    if (!i) p.in.raise(i.error(), p.line);
    return *i;
}

Value g_range(Params& p) {
    p.done(3);
    if (p.size() == 0)
        p.in.raise(ErrorKind::missing_argument, "range expected at least 1 argument, got 0", p.line);
    Int start = 0, stop, step = 1;
    if (p.size() == 1) {
        stop = whole(p, p.at(0));
    } else {
        start = whole(p, p.at(0));
        stop = whole(p, p.at(1));
        if (p.size() == 3) step = whole(p, p.at(2));
    }
    if (step == 0) p.in.raise(ErrorKind::invalid_operation, "range() arg 3 must not be zero", p.line);
    // The division rounds up, so that a last short step still counts: range(0, 10, 3) gives (10 -
    // 0 + 3 - 1) / 3 = 4 items, 0, 3, 6 and 9, and range(5, 0, -2) gives 6 / 2 = 3 items, 5, 3 and
    // 1. A range whose step leads away from its end is empty.
    Int count = step > 0 ? (stop > start ? (stop - start + step - 1) / step : 0)
                         : (start > stop ? (start - stop - step - 1) / -step : 0);
    // Checked before anything is reserved, so that a huge range fails without first taking its
    // memory.
    if (count > static_cast<Int>(p.in.environment().settings().limits.max_iterations))
        p.in.raise(ErrorKind::limit_exceeded, "range too large", p.line);
    List out;
    out.reserve(static_cast<std::size_t>(count));
    for (Int i = 0; i < count; ++i) out.emplace_back(start + i * step);
    return Value(std::move(out));
}

Map keyword_map(Params& p, std::size_t max_positional) {
    Map m;
    if (max_positional && p.size() > 0) {
        const Value& v = p.in.need(p.at(0), p.line);
        if (v.is_map())
            m = v.as_map();
        else if (!v.is_none() && !v.is_undefined())
            p.in.raise(ErrorKind::invalid_operation, "expected a mapping, got " + std::string(v.kind_name()),
                       p.line);
    }
    // The keywords go in after the positional mapping, whose assignment to `m` above would
    // otherwise replace them.
    for (const auto& [k, v] : p.args().keywords()) m.set(Value(k), v);
    p.args().take_all();
    p.done(max_positional);
    return m;
}

Value g_namespace(Params& p) { return make_namespace(p.in, keyword_map(p, 1)); }
Value g_dict(Params& p) { return Value(keyword_map(p, 1)); }

// `cycler(a, b)`: `next()` gives the items in turn; `current` is the item `next()` gives next.
class Cycler final : public Object {
  public:
    explicit Cycler(List items) : items_(std::move(items)) {}
    ObjectKind repr() const override { return ObjectKind::plain; }
    void debug_text(std::string& out) const override { out += "<Cycler>"; }
    std::optional<Value> get_value(const Value& key) const override {
        std::lock_guard lock(mutex_);
        // Reading `current` leaves the position alone. The lock keeps it from being read while
        // another thread's `next()` moves it.
        if (key.is_string() && key.as_string() == "current") return items_[pos_];
        return std::nullopt;
    }
    Result<Value> call_method(State&, std::string_view name, Arguments&) const override {
        std::lock_guard lock(mutex_);
        if (name == "next") {
            Value v = items_[pos_];
            // Wraps round to the first item: with two items, position 1 goes to (1 + 1) % 2 = 0.
            // The list must not be empty, which g_cycler sees to.
            pos_ = (pos_ + 1) % items_.size();
            return v;
        }
        if (name == "reset") {
            pos_ = 0;
            return Value::none();
        }
        // A failure of this kind without a detail tells the interpreter that the object has no
        // such method, and it goes on looking elsewhere.
        return fail(ErrorKind::unknown_method);
    }

  private:
    List items_;
    mutable std::mutex mutex_;
    mutable std::size_t pos_ = 0;
};

Value g_cycler(Params& p) {
    p.done(SIZE_MAX);
    if (p.size() == 0)
        p.in.raise(ErrorKind::missing_argument, "at least one item has to be provided", p.line);
    return Value(std::shared_ptr<const Object>(std::make_shared<Cycler>(p.args().positional())));
}

// `joiner(sep)`: calling it gives nothing the first time and the separator after.
class Joiner final : public Object {
  public:
    explicit Joiner(std::string sep) : sep_(std::move(sep)) {}
    ObjectKind repr() const override { return ObjectKind::plain; }
    void debug_text(std::string& out) const override { out += "<Joiner>"; }
    Result<Value> call(State&, Arguments&) const override {
        std::lock_guard lock(mutex_);
        // The test and the change share one lock, so a single caller gets the empty text even when
        // threads share the joiner.
        if (!used_) {
            used_ = true;
            return Value("");
        }
        return Value(sep_);
    }

  private:
    std::string sep_;
    mutable std::mutex mutex_;
    mutable bool used_ = false;
};

Value g_joiner(Params& p) {
    std::string sep = p.size() ? p.in.text(p.at(0), p.line) : std::string(", ");
    // A `sep` keyword wins over the positional separator; with neither, the separator is a comma
    // and a space.
    if (auto v = p.args().take("sep")) sep = p.in.text(*v, p.line);
    p.done(1);
    return Value(std::shared_ptr<const Object>(std::make_shared<Joiner>(std::move(sep))));
}

}  // namespace

void register_globals(Environment& env) {
    using Fn = Value (*)(Params&);
    struct Entry {
        const char* name;
        Fn fn;
    };
    static const Entry entries[] = {
        {"range", g_range},   {"namespace", g_namespace}, {"dict", g_dict},
        {"cycler", g_cycler}, {"joiner", g_joiner},
    };
    for (const auto& e : entries) {
        Fn fn = e.fn;
        std::string name = e.name;
        // The function and its name are captured by value, since the environment calls this long
        // after the loop has ended.
        env.add_function(name, [fn, name](State& s, Arguments& a) -> Result<Value> {
            Params p(s, a, name);
            return fn(p);
        });
    }
}

}  // namespace jinja
