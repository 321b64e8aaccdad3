#pragma once
// The environments and the context that the jinja fuzzer renders its inputs with, shared with
// the test that renders the inputs it once failed on.

#include "lib/jinja/environment.h"

namespace jinja::fuzzing {

inline Environment& environment(Undefined mode) {
    auto make = [](Undefined m) {
        Settings s;
        s.undefined = m;
        s.limits.max_iterations = 20000;
        s.limits.max_output = 1 << 20;
        auto* env = new Environment(s);
        (void)env->add_template(
            "lib",
            "{% macro m(a, b=2) %}{{ a }}{{ b }}{{ caller() if caller }}{% endmacro %}{% set v = 1 %}");
        return env;
    };
    static Environment* strict = make(Undefined::strict);
    static Environment* chainable = make(Undefined::chainable);
    return mode == Undefined::strict ? *strict : *chainable;
}

inline const Value& context() {
    static const Value ctx = [] {
        Map m;
        m.set(Value("n"), Value(7));
        m.set(Value("s"), Value("a_b"));
        m.set(Value("l"), Value(List{1, "x", Value::none(), 2.5}));
        m.set(Value("d"), Value(Map({{Value("k"), Value(List{1, 2})}})));
        return Value(std::move(m));
    }();
    return ctx;
}

}  // namespace jinja::fuzzing
