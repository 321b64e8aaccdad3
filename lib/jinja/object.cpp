/*
 * Gives host objects their default answers and builds text and equality on top of them. The
 * defaults lean on one another: truth asks for the length, the length asks for the enumeration,
 * and the enumeration asks for the kind, so a type that overrides one of these also changes the
 * answers that rest on it. Rendering and comparison go through the same virtual methods and
 * flatten an enumeration into a vector of values first.
 */
#include "lib/jinja/object.h"

namespace jinja {

std::optional<std::size_t> Enumeration::size() const {
    switch (form) {
        case Form::not_enumerable:
            return std::nullopt;
        case Form::empty:
            return 0;
        case Form::names:
        case Form::snapshot:
            return items.size();
        case Form::indexed:
            return count;
    }
    // Reached only when `form` holds none of the named forms, as each of those returns above.
    return std::nullopt;
}

ObjectKind Object::repr() const { return ObjectKind::map; }

std::optional<Value> Object::get_value(const Value&) const { return std::nullopt; }

std::optional<Value> Object::get_value_by_name(std::string_view name) const { return get_value(Value(name)); }

Enumeration Object::enumerate() const {
    return repr() == ObjectKind::plain ? Enumeration::not_enumerable() : Enumeration::empty();
}

bool Object::is_true() const {
    auto n = length();
    // An unknown length counts as true: an object with only the defaults is false as a map of
    // length 0, but true once its kind is plain.
    return !n || *n != 0;
}

std::optional<std::size_t> Object::length() const { return enumerate().size(); }

Result<Value> Object::call(State&, Arguments&) const {
    return fail(ErrorKind::invalid_operation, "object is not callable");
}

Result<Value> Object::call_method(State&, std::string_view, Arguments&) const {
    return fail(ErrorKind::unknown_method);
}

std::optional<std::weak_ordering> Object::compare(const Object&) const { return std::nullopt; }

Result<void> Object::render(std::string& out) const { return render_by_kind(*this, out); }

void Object::debug_text(std::string& out) const { out += "object"; }

std::vector<Value> enumerated_values(const Object& object, Enumeration e) {
    // `e` is the function's own copy, so its items can be moved out. The forms without items hand
    // back an empty vector.
    if (e.form != Enumeration::Form::indexed) return std::move(e.items);
    std::vector<Value> out;
    out.reserve(e.count);
    // The result has exactly `count` entries: with a count of 3 and nothing at index 1, the middle
    // one is a default Value.
    for (std::size_t i = 0; i < e.count; ++i) out.push_back(object.get_value(Value(i)).value_or(Value()));
    return out;
}

Result<void> render_by_kind(const Object& object, std::string& out) {
    switch (object.repr()) {
        case ObjectKind::map: {
            out += '{';
            bool first = true;
            for (const Value& key : enumerated_values(object, object.enumerate())) {
                if (!first) out += ", ";
                first = false;
                if (auto r = write_debug(out, key); !r) return r;
                out += ": ";
                // A key without a value is still written, with a default Value. When a write
                // fails, what was appended before it stays in `out`.
                if (auto r = write_debug(out, object.get_value(key).value_or(Value())); !r) return r;
            }
            out += '}';
            return {};
        }
        case ObjectKind::sequence: {
            if (!object.length()) {
                object.debug_text(out);
                return {};
            }
            out += '[';
            bool first = true;
            for (const Value& item : enumerated_values(object, object.enumerate())) {
                if (!first) out += ", ";
                first = false;
                if (auto r = write_debug(out, item); !r) return r;
            }
            out += ']';
            return {};
        }
        case ObjectKind::plain:
            object.debug_text(out);
            return {};
    }
    return {};
}

// Identity decides first, then the answer of `a`'s own compare, and only then kind and contents.
bool objects_equal(const Object& a, const Object& b) {
    if (&a == &b) return true;
    if (auto c = a.compare(b)) return *c == 0;
    ObjectKind kind = a.repr();
    if (kind != b.repr()) return false;
    switch (kind) {
        case ObjectKind::plain: {
            std::string x, y;
            // A render that fails makes the two unequal.
            if (!a.render(x) || !b.render(y)) return false;
            return x == y;
        }
        case ObjectKind::sequence: {
            auto ea = a.enumerate(), eb = b.enumerate();
            if (ea.form == Enumeration::Form::not_enumerable || eb.form == Enumeration::Form::not_enumerable)
                return false;
            auto x = enumerated_values(a, std::move(ea));
            auto y = enumerated_values(b, std::move(eb));
            if (x.size() != y.size()) return false;
            for (std::size_t i = 0; i < x.size(); ++i)
                if (!equal(x[i], y[i])) return false;
            return true;
        }
        case ObjectKind::map: {
            auto ea = a.enumerate(), eb = b.enumerate();
            auto x = enumerated_values(a, std::move(ea));
            auto y = enumerated_values(b, std::move(eb));
            if (x.size() != y.size()) return false;
            // Sizes match by now, so looking up the keys of `a` in both is enough when keys are
            // distinct. Order plays no part: {x: 1, y: 2} equals {y: 2, x: 1}.
            for (const Value& k : x) {
                auto va = a.get_value(k), vb = b.get_value(k);
                if (!va || !vb || !equal(*va, *vb)) return false;
            }
            return true;
        }
    }
    return false;
}

namespace {

class HostFunction final : public Callable {
  public:
    HostFunction(std::string name, Function f) : name_(std::move(name)), f_(std::move(f)) {}
    Result<Value> call(State& state, Arguments& args) const override { return f_(state, args); }
    std::string_view name() const override { return name_; }

  private:
    std::string name_;
    Function f_;
};

}  // namespace

Value make_function(std::string name, Function f) {
    // The pointer is turned into one to the Callable base first, the type this Value is built
    // from.
    return Value(
        std::shared_ptr<const Callable>(std::make_shared<HostFunction>(std::move(name), std::move(f))));
}

}  // namespace jinja
