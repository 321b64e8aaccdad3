// Compile and render of SQL-like templates (loops, macros, filters); the same templates and data
// are timed in Python's Jinja2 by python_jinja2.py.

#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "lib/jinja/environment.h"
#include "lib/jinja/tools/json_value.h"

namespace {

using json = nlohmann::ordered_json;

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

void BM_Render(benchmark::State& state, const std::string& name) {
    const json& t = find(name);
    jinja::Environment env;
    auto tmpl = env.compile(name, t["template"].get<std::string>());
    if (!tmpl) {
        state.SkipWithError(tmpl.error().text().c_str());
        return;
    }
    jinja::Value ctx = jinja::value_from_json(t["context"]);
    for (auto _ : state) {
        auto out = env.render(**tmpl, ctx);
        if (!out) {
            state.SkipWithError(out.error().text().c_str());
            return;
        }
        benchmark::DoNotOptimize(out->data());
    }
}

void BM_Compile(benchmark::State& state, const std::string& name) {
    std::string source = find(name)["template"].get<std::string>();
    jinja::Environment env;
    for (auto _ : state) {
        auto t = env.compile(name, source);
        benchmark::DoNotOptimize(t);
    }
}

BENCHMARK_CAPTURE(BM_Render, select_columns, std::string("select_columns"));
BENCHMARK_CAPTURE(BM_Render, union_report, std::string("union_report"));
BENCHMARK_CAPTURE(BM_Render, insert_values, std::string("insert_values"));
BENCHMARK_CAPTURE(BM_Compile, select_columns, std::string("select_columns"));
BENCHMARK_CAPTURE(BM_Compile, union_report, std::string("union_report"));
BENCHMARK_CAPTURE(BM_Compile, insert_values, std::string("insert_values"));

}  // namespace

BENCHMARK_MAIN();
