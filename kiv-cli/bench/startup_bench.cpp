// Start-up of `kiv --version` and `kiv --help` beside a C++ program that does nothing, linked with the
// shared C++ runtime and, as kiv is, with the runtime in the program, in the same run: each iteration spawns
// the program with its output to /dev/null and waits for it. Real time is the time per run; `child_cpu_ms` is
// the child's user and system time and `child_faults` its minor page faults (wait4). On a virtual machine a
// page fault costs tens of microseconds, so the faults explain most of a start-up; unlike the times, they do
// not move with the load of the machine. `in_turn` spawns the programs one after another in each iteration,
// so that a change in the machine's load falls on all of them alike: its `*_over_bare_ms` counters, kiv's
// time over the bare program linked as kiv is, are the steadiest CPU figures a shared machine gives. The peer
// is `sqlite3 --version`, a C program with four shared libraries of its own: `version_to_sqlite3` is kiv's
// CPU time over its.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace {

double cpu_ms(const rusage& usage) {
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

struct ChildCost {
    double cpu_ms = 0;
    double faults = 0;
};

// What the child cost; aborts the benchmark when the program can't run.
ChildCost spawn_and_wait(benchmark::State& state, std::vector<std::string> argv) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (std::string& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    if (spawned != 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        state.SkipWithError("the program did not run to a clean exit");
        return {};
    }
    return {cpu_ms(usage), static_cast<double>(usage.ru_minflt)};
}

void start_up(benchmark::State& state, std::vector<std::string> argv) {
    ChildCost total;
    for (auto _ : state) {
        ChildCost one = spawn_and_wait(state, argv);
        total.cpu_ms += one.cpu_ms;
        total.faults += one.faults;
    }
    auto runs = static_cast<double>(state.iterations());
    state.counters["child_cpu_ms"] = benchmark::Counter(total.cpu_ms / runs);
    state.counters["child_faults"] = benchmark::Counter(total.faults / runs);
}

struct Program {
    const char* name;
    std::vector<std::string> argv;
};

std::vector<Program> programs_in_turn() {
    return {{"bare", {KIV_BARE_PROGRAM}},
            {"bare_static", {KIV_BARE_STATIC_PROGRAM}},
            {"version", {KIV_PROGRAM, "--version"}},
            {"help", {KIV_PROGRAM, "--help"}},
            {"sqlite3", {KIV_SQLITE3_PROGRAM, "--version"}}};
}

void in_turn(benchmark::State& state) {
    std::vector<Program> programs = programs_in_turn();
    std::vector<ChildCost> costs(programs.size());
    for (auto _ : state) {
        for (size_t i = 0; i < programs.size(); ++i) {
            const ChildCost one = spawn_and_wait(state, programs[i].argv);
            costs[i].cpu_ms += one.cpu_ms;
            costs[i].faults += one.faults;
        }
    }
    auto runs = static_cast<double>(state.iterations());
    for (size_t i = 0; i < programs.size(); ++i) {
        const std::string name = programs[i].name;
        state.counters[name + "_cpu_ms"] = benchmark::Counter(costs[i].cpu_ms / runs);
        state.counters[name + "_faults"] = benchmark::Counter(costs[i].faults / runs);
    }
    const auto cost_of = [&](std::string_view name) -> const ChildCost& {
        return costs[static_cast<size_t>(std::ranges::find(programs, name, &Program::name) -
                                         programs.begin())];
    };
    const ChildCost& bare_static = cost_of("bare_static");
    for (const std::string name : {"version", "help"})
        state.counters[name + "_over_bare_ms"] =
            benchmark::Counter((cost_of(name).cpu_ms - bare_static.cpu_ms) / runs);
    const ChildCost& version = cost_of("version");
    const ChildCost& sqlite3 = cost_of("sqlite3");
    if (sqlite3.cpu_ms > 0)
        state.counters["version_to_sqlite3"] = benchmark::Counter(version.cpu_ms / sqlite3.cpu_ms);
}

BENCHMARK(in_turn)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(start_up, bare_program, std::vector<std::string>{KIV_BARE_PROGRAM})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(start_up, bare_program_linked_as_kiv, std::vector<std::string>{KIV_BARE_STATIC_PROGRAM})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(start_up, kiv_version, std::vector<std::string>{KIV_PROGRAM, "--version"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(start_up, sqlite3_version, std::vector<std::string>{KIV_SQLITE3_PROGRAM, "--version"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(start_up, kiv_help, std::vector<std::string>{KIV_PROGRAM, "--help"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
