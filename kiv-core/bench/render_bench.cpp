// One realistic model rendered in a strict Renderer: 200 columns through project macros and
// dispatch(), var(), run, dates and number filters, compiled afresh on each render as
// render_template does. `--print` writes the rendered text instead (for the comparison with
// Python's Jinja2 in compare_render.py).
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>

#include <unistd.h>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "kiv-core/src/render/renderer.h"
#include "lib/jinja/value.h"
#include "lib/os/read_file.h"

namespace {

namespace fs = std::filesystem;

struct Model {
    fs::path dir;
    std::string source;
    kiv::Renderer renderer;
};

// Unpacks the JSON model into what a Renderer is created from. The macro text has to become a real
// file, because the options name macro files by path relative to `project_dir`. A Renderer that
// can't be created ends the process with its error text and status 1.
Model load_model() {
    const auto model = nlohmann::ordered_json::parse(
        *os::read_whole_file(fs::path(KIV_SOURCE_DIR) / "kiv-core/bench/render_model.json"));
    // The process id in the name keeps two benchmarks running at the same time out of each other's
    // folder.
    const fs::path dir = fs::temp_directory_path() / ("kiv-render-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir / "macros");
    // The unnamed stream is destroyed at the end of this statement, so the file is flushed and
    // closed before Renderer::create runs.
    std::ofstream(dir / "macros/model.sql") << model["macros"].get<std::string>();

    kiv::RendererOptions options;
    options.context.report = model["run"]["report"];
    options.context.target = model["run"]["target"];
    // The date is fixed, so the rendered text doesn't depend on the day of the run.
    options.context.date = *kiv::dates::make_day(2024, 3, 15);
    options.variables = model["variables"];
    options.project_name = "bench";
    options.project_dir = dir;
    options.macro_files = {"macros/model.sql"};
    auto renderer = kiv::Renderer::create(options);
    if (!renderer) {
        std::fprintf(stderr, "%s\n", renderer.error().text().c_str());
        std::exit(1);
    }
    return Model{dir, model["template"], std::move(*renderer)};
}

// Loaded by the first call and shared by every later one, so the timed renders reuse one Renderer
// and main removes the same folder the macros were written to.
const Model& model() {
    static const Model loaded = load_model();
    return loaded;
}

std::string render_once() {
    auto out =
        kiv::render_template(model().renderer, "models/sales.sql", model().source, jinja::Value(), false);
    if (!out) {
        std::fprintf(stderr, "%s\n", out.error().text().c_str());
        std::exit(1);
    }
    return std::move(*out);
}

void BM_RenderModel(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(render_once());
    // kIsRate divides the count by the measured time: 5,000 renders in 2 seconds show as 2,500.
    state.counters["renders_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RenderModel)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // Looked at before benchmark::Initialize parses the arguments, and only in first place.
    if (argc > 1 && std::strcmp(argv[1], "--print") == 0) {
        std::cout << render_once();
    } else {
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    std::error_code ignored;
    // The error_code overload doesn't throw, so a folder that can't be removed doesn't turn a
    // finished run into a failure.
    fs::remove_all(model().dir, ignored);
    return 0;
}
