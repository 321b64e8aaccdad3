// Loading a generated project of 200, 2,000 and 10,000 reports with every check of the load: each
// report a folder with two `.sql` files that use ref(), source(), var() and a macro, two Sets, an
// output with a templated destination path, and two schedules (its own and its group's). Reported:
// the time of one load and the process's peak resident memory; then the schedule document of a
// year for 2,000 reports. The sizes run from the smallest up, so each case's peak is its own.

#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "kiv-core/src/config/diagnostics.h"
#include "kiv-core/src/load/load_project.h"
#include "kiv-core/src/manifest/json_document.h"
#include "kiv-core/src/schedules/schedule_document.h"
#include "kiv-core/src/schedules/schedule_document_writer.h"
#include "kiv-core/src/schedules/schedule_listing.h"

namespace {

namespace fs = std::filesystem;

constexpr int default_report_count = 2000;
constexpr int group_size = 100;

void write_file(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string report_name(int i) { return fmt::format("r{:04}", i); }
std::string group_name(int i) { return fmt::format("g{:02}", i / group_size); }

void write_report(const fs::path& root, int i) {
    const std::string name = report_name(i);
    const fs::path folder = root / "reports" / group_name(i) / name;
    write_file(folder / (name + ".yml"),
               fmt::format("description: report {0}\n"
                           "queries: [{0}_base, {0}_main]\n"
                           "sets: [eu, us]\n"
                           "tags: [{1}]\n"
                           "output:\n"
                           "  format: csv\n"
                           "  destination:\n"
                           "    - profile: local\n"
                           "      path: \"out/{{{{ run.schedule }}}}/{0}-{{{{ var('region') }}}}.csv\"\n",
                           name, group_name(i)));
    write_file(folder / (name + "_base.sql"),
               fmt::format("select id, total, region\n"
                           "from {{{{ source('raw', 'orders') }}}}\n"
                           "where region = '{{{{ var(\"region\") }}}}' and shard = {}\n",
                           i));
    write_file(folder / (name + "_main.sql"), fmt::format("select id, {{{{ money('total') }}}} as total\n"
                                                          "from {{{{ ref('{}_base') }}}}\n",
                                                          name));
}

// A project of `report_count` reports in a folder under the system's temporary folder (or the one
// given), removed at the end unless kept.
class GeneratedProject {
  public:
    explicit GeneratedProject(int report_count)
        : GeneratedProject(fs::temp_directory_path() / fmt::format("kiv-load-bench-{}", ::getpid()),
                           report_count) {}
    GeneratedProject(fs::path root, int report_count) : root_(std::move(root)) {
        fs::remove_all(root_);
        write_file(root_ / "kiv_project.yml",
                   "name: bench\n"
                   "default_profile: warehouse\n"
                   "vars: {region: eu}\n"
                   "sources:\n"
                   "  - name: raw\n"
                   "    profile: warehouse\n"
                   "    tables:\n"
                   "      - name: orders\n"
                   "        columns: [{name: id, data_type: int}, {name: total, data_type: decimal}]\n"
                   "      - name: customers\n");
        write_file(root_ / "profiles.yml",
                   "connections:\n  warehouse:\n    targets:\n      dev: {type: sqlite, path: bench.db}\n");
        write_file(root_ / "macros" / "money.sql",
                   "{% macro money(column) %}round({{ column }}, 2){% endmacro %}\n");
        write_file(root_ / "sets.yml", "eu: {vars: {region: eu}}\nus: {vars: {region: us}}\n");
        write_file(root_ / "timings.yml", "daily: {cron: '0 6 * * *'}\nweekly: {cron: '0 7 * * 1'}\n");
        std::string schedules;
        for (int i = 0; i < report_count; ++i)
            schedules += fmt::format("- {{name: {0}_daily, report: {0}, timing: daily}}\n", report_name(i));
        for (int g = 0; g < report_count / group_size; ++g)
            schedules +=
                fmt::format("- {{name: g{0:02}_weekly, select: 'tag:g{0:02}', timing: weekly}}\n", g);
        write_file(root_ / "schedules.yml", schedules);
        for (int i = 0; i < report_count; ++i) write_report(root_, i);
    }
    ~GeneratedProject() {
        if (!kept_) fs::remove_all(root_);
    }
    void keep() { kept_ = true; }
    GeneratedProject(const GeneratedProject&) = delete;
    GeneratedProject& operator=(const GeneratedProject&) = delete;

    const fs::path& root() const { return root_; }

  private:
    fs::path root_;
    bool kept_ = false;
};

double peak_resident_mib() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

void BM_LoadProject(benchmark::State& state) {
    const int report_count = static_cast<int>(state.range(0));
    const GeneratedProject project(report_count);
    std::size_t reports = 0;
    std::size_t findings = 0;
    for (auto _ : state) {
        kiv::LoadResult result = kiv::load_project_with_target(project.root(), {});
        reports = result.project ? result.project->reports.size() : 0;
        findings = result.diagnostics.size();
        benchmark::DoNotOptimize(result);
    }
    if (reports != static_cast<std::size_t>(report_count))
        state.SkipWithError("the generated project did not load every report");
    state.counters["reports"] = static_cast<double>(reports);
    state.counters["findings"] = static_cast<double>(findings);
    state.counters["peak_rss_MiB"] = peak_resident_mib();
}
BENCHMARK(BM_LoadProject)
    ->Arg(200)
    ->Arg(default_report_count)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

constexpr std::int64_t year_start = 1767225600;  // 2026-01-01T00:00:00Z

// Times `write_year` on the loaded project and the request for the year 2026: it gives the
// bytes of the document it wrote, or none when the year can't be listed.
template <typename WriteYear>
void time_year_document(benchmark::State& state, const WriteYear& write_year) {
    const GeneratedProject project(default_report_count);
    const kiv::LoadResult loaded = kiv::load_project_with_target(project.root(), {});
    if (!loaded.project) {
        state.SkipWithError("the generated project did not load");
        return;
    }
    const kiv::OccurrenceRequest request{.from = {year_start, 0}, .to = {year_start + 365 * 86400, 0}};
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::optional<std::size_t> written = write_year(*loaded.project, request);
        if (!written) {
            state.SkipWithError("the year could not be listed");
            return;
        }
        bytes = *written;
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["MiB_written"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
    state.counters["peak_rss_MiB"] = peak_resident_mib();
}

// The schedule document of a whole year for the loaded project, as `kiv schedule ls --output
// json` lists and writes it after the load above (2,100 schedules, some 730,000 occurrences);
// the text goes to a sink that only counts it.
void BM_ScheduleDocumentYear(benchmark::State& state) {
    std::size_t occurrences = 0;
    time_year_document(state,
                       [&](const kiv::Project& project,
                           const kiv::OccurrenceRequest& request) -> std::optional<std::size_t> {
                           auto listing = kiv::list_schedules(project, request);
                           if (!listing) return std::nullopt;
                           occurrences = listing->firings.size();
                           std::size_t bytes = 0;
                           kiv::write_schedule_document(*listing, {},
                                                        [&](std::string_view text) { bytes += text.size(); });
                           return bytes;
                       });
    state.counters["occurrences"] = static_cast<double>(occurrences);
}
BENCHMARK(BM_ScheduleDocumentYear)->Unit(benchmark::kMillisecond)->Iterations(3);

// The peer: the same document built as one JSON value and then written as one text, as the
// command did before it wrote one occurrence at a time. After the streamed one, whose peak it
// would otherwise hide.
void BM_ScheduleDocumentYearAsValue(benchmark::State& state) {
    time_year_document(
        state,
        [](const kiv::Project& project, const kiv::OccurrenceRequest& request) -> std::optional<std::size_t> {
            auto document = kiv::expand_schedule_occurrences(project, request);
            if (!document) return std::nullopt;
            return kiv::pretty_json_text(std::move(*document)).size();
        });
}
BENCHMARK(BM_ScheduleDocumentYearAsValue)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

// `--print-findings [N]` shows what a load of the generated project finds, to keep it clean;
// `--write-project DIR [N]` writes the project into DIR, which must not exist yet, and keeps it.
// N is the number of reports, 2,000 unless given.
int main(int argc, char** argv) {
    const auto count_argument = [&](int index) {
        return argc > index ? std::stoi(argv[index]) : default_report_count;
    };
    if ((argc == 3 || argc == 4) && std::string(argv[1]) == "--write-project") {
        if (fs::exists(argv[2])) {
            std::fprintf(stderr, "%s exists already\n", argv[2]);
            return 1;
        }
        GeneratedProject(argv[2], count_argument(3)).keep();
        return 0;
    }
    if ((argc == 2 || argc == 3) && std::string(argv[1]) == "--print-findings") {
        const GeneratedProject project(count_argument(2));
        const kiv::LoadResult result = kiv::load_project_with_target(project.root(), {});
        for (const kiv::Diagnostic* d : kiv::sorted_diagnostics(result.diagnostics))
            std::puts(kiv::diagnostic_text(*d).c_str());
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
