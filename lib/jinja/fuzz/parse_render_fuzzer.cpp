// libFuzzer target: compiles and renders arbitrary template text in both undefined modes.
// Any outcome but a crash, a hang or a sanitizer report is fine.

#include <cstddef>
#include <cstdint>
#include <string>

#include "lib/jinja/fuzz/fuzz_environment.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) return 0;
    std::string source(reinterpret_cast<const char*>(data), size);
    for (auto mode : {jinja::Undefined::strict, jinja::Undefined::chainable}) {
        auto& env = jinja::fuzzing::environment(mode);
        auto t = env.compile("fuzz", source);
        if (!t) return 0;
        (void)env.render(**t, jinja::fuzzing::context());
    }
    return 0;
}
