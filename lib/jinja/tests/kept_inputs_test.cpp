// Inputs that the fuzzer once crashed on. Each `<name>.jinja` has beside it `<name>.expected`:
// what compiling and rendering it gives in strict and then in chainable mode, a line each, as
// the fuzzer renders it.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "lib/jinja/fuzz/fuzz_environment.h"

namespace jinja {
namespace {

namespace fs = std::filesystem;

std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::string outcome(Undefined mode, const std::string& source) {
    auto& env = fuzzing::environment(mode);
    auto t = env.compile("fuzz", source);
    if (!t) return "error: " + t.error().text();
    auto out = env.render(**t, fuzzing::context());
    return out ? *out : "error: " + out.error().text();
}

TEST(KeptInputs, EachRendersAsExpected) {
    auto dir = fs::path(KIV_SOURCE_DIR) / "lib" / "jinja" / "tests" / "kept_inputs";
    std::size_t inputs = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().extension() != ".jinja") continue;
        ++inputs;
        std::string source = read_all(entry.path());
        auto expected = read_all(fs::path(entry.path()).replace_extension(".expected"));
        EXPECT_EQ("strict: " + outcome(Undefined::strict, source) +
                      "\nchainable: " + outcome(Undefined::chainable, source) + "\n",
                  expected)
            << entry.path().filename();
    }
    EXPECT_GE(inputs, 1u);
}

}  // namespace
}  // namespace jinja
