// The built-in test functions of `x is name` (`defined`, `odd`, `divisibleby 3`, ...).

#include <cmath>

#include "lib/jinja/builtins.h"
#include "lib/jinja/object.h"
#include "lib/jinja/unicode.h"

namespace jinja {
namespace {

// Index 0 is the tested value, so the first argument written after the test's name has index 1.
// The size is checked before `at` is reached.
const Value& arg(TestArgs& p, std::size_t i) {
    if (i >= p.size()) p.in.raise(ErrorKind::missing_argument, "test is missing an argument", p.line);
    return p.at(i);
}

// The tested value, for the tests that operate on it: it must be defined in strict mode.
const Value& subject(TestArgs& p) { return p.in.need(p.at(0), p.line); }

// The tested value, for the tests that only ask what it is: an undefined value answers them in
// either mode, as Jinja's undefined values do; an error value fails.
const Value& tested(TestArgs& p) {
    // `need` is called for error values alone, because in strict mode it would also refuse an
    // undefined value.
    const Value& v = p.at(0);
    if (v.is_error()) p.in.need(v, p.line);
    return v;
}

bool lenient_undefined(TestArgs& p, const Value& v) { return v.is_undefined() && !p.in.strict(); }

// Reads the value without `tested` or `subject`, since being undefined is the very question and
// must not raise.
bool t_defined(TestArgs& p) { return !p.at(0).is_undefined(); }
bool t_undefined(TestArgs& p) { return p.at(0).is_undefined(); }
bool t_none(TestArgs& p) { return tested(p).is_none(); }
bool t_boolean(TestArgs& p) { return tested(p).is_bool(); }
// Only the boolean itself passes: the kind is checked before `as_bool`, so a number such as 1
// answers false to both `true` and `false`.
bool t_true(TestArgs& p) { return tested(p).is_bool() && p.at(0).as_bool(); }
bool t_false(TestArgs& p) { return tested(p).is_bool() && !p.at(0).as_bool(); }
bool t_integer(TestArgs& p) { return tested(p).is_integer(); }
bool t_float(TestArgs& p) { return tested(p).is_float(); }
// Booleans count as numbers here, though `integer` and `float` ask about the number kinds alone.
bool t_number(TestArgs& p) { return tested(p).is_number() || p.at(0).is_bool(); }
bool t_string(TestArgs& p) { return tested(p).is_string(); }

// An undefined value can be called: the call is what reports it.
bool t_callable(TestArgs& p) {
    // An object passes whatever its class, since whether it accepts the call is known only when it
    // is called.
    const Value& v = tested(p);
    return v.is_callable() || v.is_object() || v.is_undefined();
}

// A lenient undefined value prints as safe empty text.
bool t_escaped(TestArgs& p) {
    const Value& v = tested(p);
    return v.is_safe() || lenient_undefined(p, v);
}

bool t_mapping(TestArgs& p) {
    const Value& v = tested(p);
    return v.is_map() || (v.is_object() && v.as_object()->repr() == ObjectKind::map);
}

// A lenient undefined value has a length (0) and items (undefined again).
bool t_sequence(TestArgs& p) {
    // Unlike `mapping`, which takes map-kind objects alone, this accepts an object of any kind but
    // plain.
    const Value& v = tested(p);
    return v.is_list() || v.is_string() || v.is_map() || lenient_undefined(p, v) ||
           (v.is_object() && v.as_object()->repr() != ObjectKind::plain);
}

bool t_iterable(TestArgs& p) {
    const Value& v = subject(p);
    // A lenient undefined value iterates over nothing, as Jinja's chainable undefined does.
    if (v.is_undefined()) return true;
    // An object is asked through `enumerate` itself, so the answer comes from what it can
    // enumerate and not from its `repr`.
    if (v.is_object()) return v.as_object()->enumerate().form != Enumeration::Form::not_enumerable;
    return v.is_list() || v.is_string() || v.is_map();
}

// `x % d == r`, with the operator's own rules: floats and booleans are tested as numbers.
bool remainder_is(TestArgs& p, const Value& divisor, Int r) {
    // For `7 is odd` the operator gives 1, which equals `r`. The tested value goes to the operator
    // unchecked, so a bad operand is reported by the operator.
    return equal(p.in.operate(BinaryOp::mod, p.at(0), divisor, p.line), Value(r));
}

bool t_odd(TestArgs& p) { return remainder_is(p, Value(2), 1); }
bool t_even(TestArgs& p) { return remainder_is(p, Value(2), 0); }
bool t_divisibleby(TestArgs& p) { return remainder_is(p, arg(p, 1), 0); }

bool t_lower(TestArgs& p) {
    // A value that is not a string answers false and raises nothing; `as_string` is reached only
    // after the kind check.
    const Value& v = subject(p);
    return v.is_string() && is_lower_text(v.as_string());
}

bool t_upper(TestArgs& p) {
    const Value& v = subject(p);
    return v.is_string() && is_upper_text(v.as_string());
}

bool t_eq(TestArgs& p) { return equal(subject(p), p.in.need(arg(p, 1), p.line)); }
bool t_ne(TestArgs& p) { return !equal(subject(p), p.in.need(arg(p, 1), p.line)); }
// `ordered` gives a three-way result whose sign decides the four order tests: `2 is lt 3` holds
// because 2 against 3 comes out below zero.
bool t_lt(TestArgs& p) { return p.in.ordered(subject(p), p.in.need(arg(p, 1), p.line), p.line) < 0; }
bool t_le(TestArgs& p) { return p.in.ordered(subject(p), p.in.need(arg(p, 1), p.line), p.line) <= 0; }
bool t_gt(TestArgs& p) { return p.in.ordered(subject(p), p.in.need(arg(p, 1), p.line), p.line) > 0; }
bool t_ge(TestArgs& p) { return p.in.ordered(subject(p), p.in.need(arg(p, 1), p.line), p.line) >= 0; }

// The operands swap places: in `2 is in [1, 2]` the argument is the container and the tested value
// is what is looked for.
bool t_in(TestArgs& p) { return p.in.contains(arg(p, 1), p.at(0), p.line); }

// Identity for kinds that hold shared data, equality for the rest. Two lists built apart are not
// the same even with equal items, because the addresses of their storage are compared. An
// undefined value is not the same even as itself, and values of different kinds never match.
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

bool t_sameas(TestArgs& p) { return same_object(tested(p), arg(p, 1)); }

bool t_filter(TestArgs& p) {
    // The name is looked up in the environment of the running render, so filters registered there
    // are found as well; an unknown name is false, not an error.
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
    // Aliases such as `eq`, `equalto` and `==` share one function. Each still gets its own
    // `BuiltinTest`, which carries the name it was registered under.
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

// Adapts the general call to the plain test functions. It passes pointers to the positional
// values, not copies, so `args` must outlive `t`, and `values[0]` is the tested value. The cast
// requires every `State` that gets here to be an `Interp`.
Result<Value> BuiltinTest::call(State& state, Arguments& args) const {
    std::vector<const Value*> values;
    values.reserve(args.size());
    for (const Value& v : args.positional()) values.push_back(&v);
    TestArgs t(static_cast<Interp&>(state), state.line(), values.data(), values.size());
    return Value(fn_(t));
}

}  // namespace jinja
