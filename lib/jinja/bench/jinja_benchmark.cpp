// Compile and render of report templates (SQL built with loops, macros, filters, a namespace
// counter); the same templates and data are timed in Python's Jinja2 by python_jinja2.py, and
// compare.py runs both on one core.
//
//   jinja-benchmark [Google Benchmark options]
//   jinja-benchmark --renders N NAME    renders one template N times (for instruction counts)
//   jinja-benchmark --print NAME        prints one template's output

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>

#include <nlohmann/json.hpp>

#include "lib/jinja/environment.h"
#include "lib/jinja/tools/json_value.h"

namespace {

using json = nlohmann::ordered_json;

// Read and parsed at the first call and kept for the process, so references into it, such as those
// find returns, stay valid. A file that cannot be opened leaves the text empty, and json::parse
// then throws.
const json& templates() {
    static const json t = [] {
        std::ifstream in(std::string(KIV_SOURCE_DIR) + "/lib/jinja/bench/templates.json");
        std::stringstream s;
        s << in.rdbuf();
        return json::parse(s.str());
    }();
    return t;
}

const json& find(const std::string& name) {
    for (const auto& t : templates())
        if (t["name"] == name) return t;
    throw std::runtime_error("no template " + name);
}

// One environment for every compile and render, holding the named templates the benchmark
// templates import.
const jinja::Environment& environment() {
    // Held by pointer because an Environment can be neither copied nor moved out of the lambda.
    static const auto env = [] {
        auto e = std::make_unique<jinja::Environment>();
        for (const auto& t : templates()) {
            if (!t.contains("templates")) continue;
            // The entries share one table of names: when two benchmark templates bring a helper of
            // the same name, the later source replaces the earlier one for both.
            for (const auto& [name, source] : t["templates"].items())
                if (auto r = e->add_template(name, source.get<std::string>()); !r)
                    throw std::runtime_error(r.error().text());
        }
        return e;
    }();
    return *env;
}

struct Prepared {
    std::shared_ptr<const jinja::Template> tmpl;
    jinja::Value context;
};

// Does the work that must stay out of a render's timing: the lookup, the compile and the
// conversion of the JSON context. An unknown name or a syntax error throws.
Prepared prepare(const std::string& name) {
    const json& t = find(name);
    auto tmpl = environment().compile(name, t["template"].get<std::string>());
    if (!tmpl) throw std::runtime_error(tmpl.error().text());
    return {*tmpl, jinja::value_from_json(t["context"])};
}

// The loop covers the render and the release of its output string. After SkipWithError the
// function has to leave the loop itself, hence the return.
void BM_Render(benchmark::State& state, const std::string& name) {
    Prepared p = prepare(name);
    for (auto _ : state) {
        auto out = environment().render(*p.tmpl, p.context);
        if (!out) {
            state.SkipWithError(out.error().text().c_str());
            return;
        }
        benchmark::DoNotOptimize(out->data());
    }
}

// The source is taken out of the JSON beforehand, but compile takes its strings by value, so each
// iteration also pays for copying them and for destroying the compiled tree.
void BM_Compile(benchmark::State& state, const std::string& name) {
    std::string source = find(name)["template"].get<std::string>();
    for (auto _ : state) {
        auto t = environment().compile(name, source);
        benchmark::DoNotOptimize(t);
    }
}

int print_output(const std::string& name) {
    Prepared p = prepare(name);
    auto out = environment().render(*p.tmpl, p.context);
    if (!out) {
        std::cerr << out.error().text() << "\n";
        return 1;
    }
    std::cout << *out;
    return 0;
}

// The sum uses each result and lets two runs be compared: 3 renders of 500 bytes print 1500. A
// count of zero or less, or text that atol reads as 0, renders nothing and prints 0.
int render_times(long n, const std::string& name) {
    Prepared p = prepare(name);
    std::size_t bytes = 0;
    for (long i = 0; i < n; ++i) {
        auto out = environment().render(*p.tmpl, p.context);
        if (!out) {
            std::cerr << out.error().text() << "\n";
            return 1;
        }
        bytes += out->size();
    }
    std::cout << bytes << " bytes rendered\n";
    return 0;
}

}  // namespace

// Both special modes need their exact argument count and are handled before the benchmark library
// sees the command line. With a wrong count they fall through, and the library reports the option
// as unrecognized, which exits with 1.
int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--renders") return render_times(std::atol(argv[2]), argv[3]);
    if (argc == 3 && std::string(argv[1]) == "--print") return print_output(argv[2]);
    for (const auto& t : templates()) {
        std::string name = t["name"];
        benchmark::RegisterBenchmark(("BM_Render/" + name).c_str(), BM_Render, name);
    }
    // A second loop, so that the renders are registered as one group ahead of the compiles.
    for (const auto& t : templates()) {
        std::string name = t["name"];
        benchmark::RegisterBenchmark(("BM_Compile/" + name).c_str(), BM_Compile, name);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
