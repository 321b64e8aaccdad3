// The built-in test functions of `x is name` (`defined`, `odd`, `divisibleby 3`, ...).

#include <cmath>

#include "lib/jinja/builtins.h"
#include "lib/jinja/object.h"
#include "lib/jinja/unicode.h"

namespace jinja {
namespace {

const Value& arg(TestArgs& p, std::size_t i) {
    if (i >= p.size()) p.in.raise(ErrorKind::missing_argument, "test is missing an argument", p.line);
    return p.at(i);
}

// The tested value, which must be defined in strict mode for every test but defined/undefined.
const Value& subject(TestArgs& p) { return p.in.need(p.at(0), p.line); }

bool t_defined(TestArgs& p) { return !p.at(0).is_undefined(); }
bool t_undefined(TestArgs& p) { return p.at(0).is_undefined(); }
bool t_none(TestArgs& p) { return subject(p).is_none(); }
bool t_boolean(TestArgs& p) { return subject(p).is_bool(); }
bool t_true(TestArgs& p) { return subject(p).is_bool() && p.at(0).as_bool(); }
bool t_false(TestArgs& p) { return subject(p).is_bool() && !p.at(0).as_bool(); }
bool t_integer(TestArgs& p) { return subject(p).is_integer(); }
bool t_float(TestArgs& p) { return subject(p).is_float(); }
bool t_number(TestArgs& p) { return subject(p).is_number() || p.at(0).is_bool(); }
bool t_string(TestArgs& p) { return subject(p).is_string(); }
bool t_callable(TestArgs& p) { return subject(p).is_callable() || p.at(0).is_object(); }
bool t_escaped(TestArgs& p) { return subject(p).is_safe(); }

bool t_mapping(TestArgs& p) {
    const Value& v = subject(p);
    return v.is_map() || (v.is_object() && v.as_object()->repr() == ObjectKind::map);
}

bool t_sequence(TestArgs& p) {
    const Value& v = subject(p);
    return v.is_list() || v.is_string() || v.is_map() ||
           (v.is_object() && v.as_object()->repr() != ObjectKind::plain);
}

bool t_iterable(TestArgs& p) {
    const Value& v = subject(p);
    // A lenient undefined value iterates over nothing, as Jinja's chainable undefined does.
    if (v.is_undefined()) return true;
    if (v.is_object()) return v.as_object()->enumerate().form != Enumeration::Form::not_enumerable;
    return v.is_list() || v.is_string() || v.is_map();
}

Int whole(TestArgs& p, const Value& v) {
    auto i = to_int(v);
    if (!i) p.in.raise(i.error(), p.line);
    return *i;
}

bool t_odd(TestArgs& p) { return whole(p, subject(p)) % 2 != 0; }
bool t_even(TestArgs& p) { return whole(p, subject(p)) % 2 == 0; }

bool t_divisibleby(TestArgs& p) {
    Int d = whole(p, arg(p, 1));
    if (d == 0) p.in.raise(ErrorKind::invalid_operation, "integer division or modulo by zero", p.line);
    return whole(p, subject(p)) % d == 0;
}

bool t_lower(TestArgs& p) {
    const Value& v = subject(p);
    return v.is_string() && is_lower_text(v.as_string());
}

bool t_upper(TestArgs& p) {
    const Value& v = subject(p);
    return v.is_string() && is_upper_text(v.as_string());
}

bool t_eq(TestArgs& p) { return equal(subject(p), p.in.need(arg(p, 1), p.line)); }
bool t_ne(TestArgs& p) { return !equal(subject(p), p.in.need(arg(p, 1), p.line)); }
bool t_lt(TestArgs& p) { return p.in.ordered(subject(p), p.in.need(arg(p, 1), p.line), p.line) < 0; }
bool t_le(TestArgs& p) { return p.in.ordered(subject(p), p.in.need(arg(p, 1), p.line), p.line) <= 0; }
bool t_gt(TestArgs& p) { return p.in.ordered(subject(p), p.in.need(arg(p, 1), p.line), p.line) > 0; }
bool t_ge(TestArgs& p) { return p.in.ordered(subject(p), p.in.need(arg(p, 1), p.line), p.line) >= 0; }

bool t_in(TestArgs& p) {
    const Value& item = subject(p);
    const Value& container = p.in.need(arg(p, 1), p.line);
    if (container.is_string())
        return item.is_string() && container.as_string().find(item.as_string()) != std::string::npos;
    if (container.is_map()) return container.as_map().find(item) != nullptr;
    for (const Value& v : p.in.iterate(container, p.line))
        if (equal(v, item)) return true;
    return false;
}

bool same_object(const Value& a, const Value& b) {
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
        case ValueKind::object:
            return a.as_object() == b.as_object();
        case ValueKind::callable:
            return a.as_callable() == b.as_callable();
        case ValueKind::list:
            return &a.as_list() == &b.as_list();
        case ValueKind::map:
            return &a.as_map() == &b.as_map();
        case ValueKind::undefined:
            return false;
        default:
            return equal(a, b);
    }
}

bool t_sameas(TestArgs& p) { return same_object(subject(p), arg(p, 1)); }

bool t_filter(TestArgs& p) {
    const Value& v = subject(p);
    return v.is_string() && p.in.environment().find_filter(v.as_string()) != nullptr;
}

bool t_test(TestArgs& p) {
    const Value& v = subject(p);
    return v.is_string() && p.in.environment().find_test(v.as_string()) != nullptr;
}

}  // namespace

void register_tests(Environment& env) {
    struct Entry {
        const char* name;
        BuiltinTest::Fn fn;
    };
    static const Entry entries[] = {
        {"defined", t_defined},
        {"undefined", t_undefined},
        {"none", t_none},
        {"boolean", t_boolean},
        {"true", t_true},
        {"false", t_false},
        {"integer", t_integer},
        {"float", t_float},
        {"number", t_number},
        {"string", t_string},
        {"callable", t_callable},
        {"escaped", t_escaped},
        {"mapping", t_mapping},
        {"sequence", t_sequence},
        {"iterable", t_iterable},
        {"odd", t_odd},
        {"even", t_even},
        {"divisibleby", t_divisibleby},
        {"lower", t_lower},
        {"upper", t_upper},
        {"eq", t_eq},
        {"equalto", t_eq},
        {"==", t_eq},
        {"ne", t_ne},
        {"!=", t_ne},
        {"lt", t_lt},
        {"lessthan", t_lt},
        {"<", t_lt},
        {"le", t_le},
        {"<=", t_le},
        {"gt", t_gt},
        {"greaterthan", t_gt},
        {">", t_gt},
        {"ge", t_ge},
        {">=", t_ge},
        {"in", t_in},
        {"sameas", t_sameas},
        {"filter", t_filter},
        {"test", t_test},
    };
    for (const auto& e : entries) env.set_test(e.name, std::make_shared<BuiltinTest>(e.name, e.fn));
}

Result<Value> BuiltinTest::call(State& state, Arguments& args) const {
    std::vector<const Value*> values;
    values.reserve(args.size());
    for (const Value& v : args.positional()) values.push_back(&v);
    TestArgs t(static_cast<Interp&>(state), state.line(), values.data(), values.size());
    return Value(fn_(t));
}

}  // namespace jinja
