// libFuzzer target: compiles and renders arbitrary template text in both undefined modes.
// Any outcome but a crash, a hang or a sanitizer report is fine.

#include <cstddef>
#include <cstdint>
#include <string>

#include "lib/jinja/environment.h"

namespace {

jinja::Environment& environment(jinja::Undefined mode) {
    auto make = [](jinja::Undefined m) {
        jinja::Settings s;
        s.undefined = m;
        s.limits.max_iterations = 20000;
        s.limits.max_output = 1 << 20;
        auto* env = new jinja::Environment(s);
        (void)env->add_template(
            "lib",
            "{% macro m(a, b=2) %}{{ a }}{{ b }}{{ caller() if caller }}{% endmacro %}{% set v = 1 %}");
        return env;
    };
    static jinja::Environment* strict = make(jinja::Undefined::strict);
    static jinja::Environment* chainable = make(jinja::Undefined::chainable);
    return mode == jinja::Undefined::strict ? *strict : *chainable;
}

jinja::Value context() {
    jinja::Map m;
    m.set(jinja::Value("n"), jinja::Value(7));
    m.set(jinja::Value("s"), jinja::Value("a_b"));
    m.set(jinja::Value("l"), jinja::Value(jinja::List{1, "x", jinja::Value::none(), 2.5}));
    m.set(jinja::Value("d"),
          jinja::Value(jinja::Map({{jinja::Value("k"), jinja::Value(jinja::List{1, 2})}})));
    return jinja::Value(std::move(m));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) return 0;
    std::string source(reinterpret_cast<const char*>(data), size);
    static const jinja::Value ctx = context();
    for (auto mode : {jinja::Undefined::strict, jinja::Undefined::chainable}) {
        auto& env = environment(mode);
        auto t = env.compile("fuzz", source);
        if (!t) return 0;
        (void)env.render(**t, ctx);
    }
    return 0;
}
