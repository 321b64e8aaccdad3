// The start-up of a project command on a project whose declared plugin packages are all installed
// and pinned: the project loaded alone, and loaded and then brought in line with its declarations
// and kiv.lock (the plugin step of `kiv run`). The registry points at a file that isn't there, so
// a step that looked at any index would fail the benchmark: with nothing to change it reads
// kiv.lock and the plugin folder only, and the difference of the two is what the step costs.

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "kiv-core/src/load/load_project.h"
#include "kiv-core/src/packages/lock_file.h"
#include "kiv-core/src/plugins/sync_plugins.h"
#include "kiv-protocol/src/install/plugin_manifest.h"
#include "lib/semver/version.h"

namespace {

namespace fs = std::filesystem;

constexpr int package_count = 6;

void write_file(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Packages p0..p5, each a source plugin at 1.2.0 in kiv_deps/plugins, declared and pinned.
fs::path generate_project() {
    std::string pattern = (fs::temp_directory_path() / "kiv-plugin-step-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    const fs::path root = pattern;
    write_file(root / "kiv_project.yml", "name: bench\ndefault_profile: main\n");
    write_file(root / "profiles.yml", "connections:\n  main: {targets: {dev: {type: p0, path: b.db}}}\n");
    write_file(root / "reports/r/r.yml", "queries: [r]\noutput: {name: r, format: csv}\n");
    write_file(root / "reports/r/r.sql", "select 1\n");
    std::string plugins = "plugins:\n";
    kiv::Lock lock;
    const semver::Version version = *semver::parse_version("1.2.0");
    for (int i = 0; i < package_count; ++i) {
        const std::string name = fmt::format("p{}", i);
        plugins += fmt::format("  - {{name: {}, version: '^1'}}\n", name);
        const fs::path folder = root / "kiv_deps/plugins" / name / "1.2.0";
        write_file(folder / ("kiv-source-" + name), "#!/bin/sh\n");
        const kiv::PluginId id{kiv::PluginKind::source, name};
        if (!kiv::write_plugin_manifest(folder, {"kiv-source-" + name, {id}}))
            throw std::runtime_error("plugin.json not written");
        lock.plugins[name] = kiv::LockedPlugin{version, {{"linux-x86_64", std::string(64, 'a')}}, {}, {id}};
    }
    write_file(root / "dependencies.yml", plugins + "  - {name: csv, version: '^1'}\n");
    const fs::path csv = root / "kiv_deps/plugins/csv/1.0.0";
    write_file(csv / "kiv-format-csv", "#!/bin/sh\n");
    const kiv::PluginId csv_id{kiv::PluginKind::format, "csv"};
    if (!kiv::write_plugin_manifest(csv, {"kiv-format-csv", {csv_id}}))
        throw std::runtime_error("plugin.json not written");
    lock.plugins["csv"] = kiv::LockedPlugin{*semver::parse_version("1.0.0"), {}, {}, {csv_id}};
    if (!kiv::write_lock_file(root, lock)) throw std::runtime_error("kiv.lock not written");
    return root;
}

struct Generated {
    Generated() : root(generate_project()) {
        ::setenv("KIV_REGISTRY_URL", (root / "no-registry/packages.json").c_str(), 1);
        ::unsetenv("KIV_PLUGINS_DIR");
    }
    ~Generated() { fs::remove_all(root); }
    fs::path root;
};

const Generated& generated() {
    static const Generated project;
    return project;
}

void load_alone(benchmark::State& state) {
    const fs::path& root = generated().root;
    for (auto _ : state) {
        kiv::LoadResult loaded = kiv::load_project_with_target(root, kiv::LoadOptions{});
        if (!loaded.project) state.SkipWithError("the project didn't load");
        benchmark::DoNotOptimize(loaded);
    }
}

void load_and_plugin_step(benchmark::State& state) {
    const fs::path& root = generated().root;
    const std::string lock_before = read_text(root / "kiv.lock");
    for (auto _ : state) {
        kiv::LoadResult loaded = kiv::load_project_with_target(root, kiv::LoadOptions{});
        if (!loaded.project) state.SkipWithError("the project didn't load");
        const auto problems = kiv::sync_plugins(*loaded.project, true, false, kiv::PluginSyncReport{});
        if (!problems.empty()) state.SkipWithError(problems.front().c_str());
    }
    if (read_text(root / "kiv.lock") != lock_before) state.SkipWithError("the step rewrote kiv.lock");
}

BENCHMARK(load_alone)->Unit(benchmark::kMillisecond);
BENCHMARK(load_and_plugin_step)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
