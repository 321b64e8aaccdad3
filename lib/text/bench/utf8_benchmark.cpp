// UTF-8 validation of 16 MiB of text: all ASCII (the common case of data files), and text where
// about one character in eight is two, three or four bytes long.

#include <benchmark/benchmark.h>

#include <string>

#include "lib/text/utf8.h"

namespace {

constexpr std::size_t text_bytes = 16 << 20;

std::string make_text(bool mixed) {
    const char* pieces[] = {"label number ", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"};
    std::string out;
    out.reserve(text_bytes + 16);
    for (std::size_t i = 0; out.size() < text_bytes; ++i) {
        out += pieces[0];
        out += std::to_string(i % 1000);
        if (mixed) out += pieces[1 + i % 3];
    }
    return out;
}

void validate(benchmark::State& state) {
    static const std::string ascii = make_text(false);
    static const std::string mixed = make_text(true);
    const std::string& input = state.range(0) ? mixed : ascii;
    for (auto _ : state) benchmark::DoNotOptimize(text::is_valid_utf8(input));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}
BENCHMARK(validate)->ArgName("mixed")->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
