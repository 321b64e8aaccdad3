#pragma once
// Starting and watching the run-lock helper program from tests.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "kiv-core/src/runs/run_folders.h"
#include "kiv-core/tests/temp_folder.h"
#include "lib/os/process.h"

namespace kiv::testing {

namespace fs = std::filesystem;

inline const fs::path helper_program = fs::path(KIV_BINARY_DIR) / "kiv-core/run-lock-helper";

inline os::Spawned start_helper(std::vector<std::string> args, const std::string& host = "this-host") {
    os::SpawnOptions options;
    options.program = helper_program;
    options.args = std::move(args);
    options.environment = {{"KIV_HOST_NAME", host}};
    options.pipe_stderr = false;
    auto spawned = os::spawn(options);
    if (!spawned) throw std::runtime_error(spawned.error().message);
    return std::move(*spawned);
}

inline std::string read_line(const os::Fd& fd) {
    std::string line;
    std::byte c[1];
    while (true) {
        auto got = os::read_some(fd.get(), c);
        if (!got || *got == 0 || static_cast<char>(c[0]) == '\n') return line;
        line += static_cast<char>(c[0]);
    }
}

inline std::string read_rest(const os::Fd& fd) {
    std::string text;
    std::byte buffer[4096];
    while (true) {
        auto got = os::read_some(fd.get(), buffer);
        if (!got || *got == 0) return text;
        text.append(reinterpret_cast<const char*>(buffer), *got);
    }
}

inline void kill_and_reap(os::Spawned& spawned) {
    ASSERT_TRUE(spawned.child.terminate());
    ASSERT_TRUE(spawned.child.wait());
}

// Starts the processes at once, each making `rounds` runs of the Binding under its lock and
// pruning to `keep`; then checks that no two held the lock at a time, that no run folder was used
// by two runs at once, that each is either kept or was pruned once, and that no lock is left behind.
inline void check_contending_runs(const fs::path& binding, int processes, int rounds, int keep) {
    std::vector<os::Spawned> runs;
    for (int i = 0; i < processes; ++i)
        runs.push_back(
            start_helper({"contend", binding.string(), std::to_string(rounds), std::to_string(keep)}));
    for (auto& run : runs) run.stdin_write.close();  // all start now

    std::vector<std::string> run_ids;
    std::vector<std::string> pruned;
    for (auto& run : runs) {
        std::string output = read_rest(run.stdout_read);
        auto status = run.child.wait();
        ASSERT_TRUE(status);
        ASSERT_EQ(status->code, 0u) << output;
        std::size_t at = 0;
        while (at < output.size()) {
            std::size_t end = output.find('\n', at);
            std::string line = output.substr(at, end - at);
            at = end + 1;
            if (line.starts_with("run ")) run_ids.push_back(line.substr(4));
            if (line.starts_with("pruned ")) pruned.push_back(line.substr(7));
        }
    }
    ASSERT_EQ(run_ids.size(), static_cast<std::size_t>(processes * rounds));

    // Every run's folder is either still there, holding its own record, or was pruned once by a run.
    // Runs in one second differ only by a 20-bit suffix, so an identifier may come again once its
    // folder is gone, but never while it exists: each use is matched by one removal or by the folder
    // that is left. The current run is kept too, even when a run that started earlier finished last.
    std::vector<std::string> left = list_runs(binding);
    auto current = read_current_run(binding);
    ASSERT_TRUE(current);
    EXPECT_TRUE(std::count(left.begin(), left.end(), *current));
    EXPECT_TRUE(left.size() == static_cast<std::size_t>(keep) ||
                left.size() == static_cast<std::size_t>(keep) + 1)
        << left.size();
    std::multiset<std::string> used(run_ids.begin(), run_ids.end());
    std::multiset<std::string> accounted(left.begin(), left.end());
    accounted.insert(pruned.begin(), pruned.end());
    EXPECT_EQ(accounted, used) << "a run folder was used by two runs at once, or removed twice";
    for (const std::string& name : left)
        EXPECT_EQ(read_file(runs_dir(binding, name) / "run_results.json"), name);
    EXPECT_EQ(entries(binding), (std::set<std::string>{"current", "runs"}))
        << "a lock or a marker was left behind";
}

}  // namespace kiv::testing
