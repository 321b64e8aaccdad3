// The manifest of a generated project of 2,000 managed reports in 20 areas, each with two
// Sets, two queries and an output delivered to `local`: built, and built and written.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "kiv-core/src/config/diagnostics.h"
#include "kiv-core/src/load/load_project.h"
#include "kiv-core/src/manifest/build_manifest.h"
#include "kiv-core/src/manifest/json_document.h"
#include "kiv-core/src/manifest/write_manifest.h"

namespace {

namespace fs = std::filesystem;

// An ofstream doesn't create missing folders, so the parents are made first.
void write_file(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

fs::path generate_project(int reports) {
    std::string pattern = (fs::temp_directory_path() / "kiv-manifest-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    const fs::path root = pattern;
    write_file(root / "kiv_project.yml", "name: bench\ndefault_profile: main\n");
    write_file(root / "profiles.yml", "connections:\n  main: {targets: {dev: {type: sqlite, path: b.db}}}\n");
    write_file(root / "macros/util.sql", "{% macro one() %}1{% endmacro %}\n");
    for (int i = 0; i < reports; ++i) {
        // Reports go round the areas in turn: number 21 is area01/r0021.
        const fs::path folder =
            root / "reports" / fmt::format("area{:02}", i % 20) / fmt::format("r{:04}", i);
        write_file(folder / fmt::format("r{:04}_head.sql", i), fmt::format("select {} as id\n", i));
        // This text doesn't pass through fmt::format, so its double braces reach the file as they
        // are. In the formatted texts around it a doubled brace comes out as a single one.
        write_file(folder / fmt::format("r{:04}_rows.sql", i),
                   "select * from t where region = '{{ var(\"region\") }}'\n");
        // The names under `queries` must match the two `.sql` files written above, including the
        // padding to four digits. Tag and owner repeat every seven reports: number 9 has t2 and
        // team2.
        write_file(
            folder / fmt::format("r{:04}.yml", i),
            fmt::format(
                "description: report {0}\n"
                "tags: [t{1}]\n"
                "meta: {{owner: team{1}, rank: {0}}}\n"
                "queries: [r{0:04}_head, r{0:04}_rows]\n"
                "sets:\n  - {{name: eu, vars: {{region: eu}}}}\n  - {{name: us, vars: {{region: us}}}}\n"
                "output: {{format: csv, destination: {{profile: local, path: 'out/r{0:04}.csv'}}}}\n",
                i, i % 7));
    }
    return root;
}

// Owns the folder on disk as well as the project loaded from it. `root` is declared first, since
// the load in the constructor's body reads the files that its initializer writes.
struct Generated {
    fs::path root;
    kiv::LoadResult loaded;

    Generated() : root(generate_project(2000)) {
        kiv::LoadOptions options;
        // Keeps the target folder inside `root`, so that the destructor removes what the benchmark
        // writes there too.
        options.target_path = (root / "target").string();
        loaded = kiv::load_project_with_target(root, options);
        // A project loaded in part would give a smaller manifest and a time that looks too good.
        if (!loaded.project || loaded.project->reports.size() != 2000 || kiv::has_errors(loaded.diagnostics))
            throw std::runtime_error("the generated project did not load whole");
    }
    ~Generated() {
        // With an error code remove_all reports a failed removal without throwing; an exception
        // leaving a destructor would end the process.
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

// Built on the first call and then shared, because the library may call a benchmark function
// several times to settle its number of iterations. Both benchmarks call this before their timed
// loop, so generating and loading are not measured.
const Generated& generated() {
    static const Generated project;
    return project;
}

void BM_BuildManifest(benchmark::State& state) {
    const kiv::Project& project = *generated().loaded.project;
    for (auto _ : state) {
        // Declared inside the loop, so the time includes freeing the document as well as building
        // it.
        nlohmann::ordered_json manifest = kiv::project_manifest(project, nullptr);
        benchmark::DoNotOptimize(manifest);
    }
}
BENCHMARK(BM_BuildManifest)->Unit(benchmark::kMillisecond);

void BM_BuildAndWriteManifest(benchmark::State& state) {
    const kiv::Project& project = *generated().loaded.project;
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto digest = kiv::write_manifest(project, nullptr);
        if (!digest) state.SkipWithError(digest.error().message.c_str());
        benchmark::DoNotOptimize(digest);
    }
    // Read after the timed loop; it is the size of the file that the last pass left.
    bytes = fs::file_size(project.target_folder.path / kiv::manifest_file_name);
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_BuildAndWriteManifest)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
