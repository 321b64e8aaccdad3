/*
 * Checks how a run arrives at its concurrency limits and its mode. `threads_value_limit` turns a
 * JSON setting into a count, and `connection_limit` gives the limit for a named connection under
 * the profile's current target. `queue_limits` joins those limits with the run-wide one from the
 * request, and `choose_run_mode` picks sequential or threaded from the outcome.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "kiv-core/src/project/profiles.h"
#include "kiv-core/src/run/binding_threads.h"
#include "kiv-core/src/run/connection_limits.h"
#include "kiv-core/src/run/run_request.h"

namespace kiv {
namespace {

using Json = nlohmann::ordered_json;

TEST(ConnectionLimits, ThreadsValues) {
    struct Case {
        Json value;
        std::uint64_t expected;
    };
    // Whatever is not a whole number of at least 1 counts as 1, so a bad setting never gives 0 or
    // an error. Text may have whitespace around it and a leading plus. The largest 64-bit value is
    // accepted, and one more falls back to 1 instead of wrapping to 0.
    const std::vector<Case> cases = {
        {3, 3},
        {0, 1},
        {-1, 1},
        {2.5, 1},
        {"+2", 2},
        {" 4 ", 4},
        {"\t 12\n", 12},
        {"-1", 1},
        {"", 1},
        {"+", 1},
        {"-", 1},
        {"4x", 1},
        {"0", 1},
        {"1 2", 1},
        {Json::array({4}), 1},
        {true, 1},
        {nullptr, 1},
        {"18446744073709551615", 18446744073709551615ULL},
        {"18446744073709551616", 1},
    };
    for (const Case& c : cases) EXPECT_EQ(threads_value_limit(c.value), c.expected) << c.value.dump();
}

Profiles profiles_on(std::string target) {
    Profiles profiles;
    profiles.target = RunTarget{std::move(target), RunTargetSource::flag};
    auto entry = [](std::string type, Json settings) {
        return ProfileTarget{std::move(type), std::move(settings)};
    };
    profiles.connections["wh"].targets["prod"] = entry("postgres", {{"threads", 3}});
    profiles.connections["plain"].targets["prod"] = entry("postgres", {{"host", "x"}});
    profiles.connections["lake"].targets["prod"] = entry("duckdb", {{"path", "lake.db"}, {"threads", 8}});
    profiles.connections["memory"].targets["prod"] = entry("duckdb", {{"path", ":memory:"}, {"threads", 8}});
    profiles.connections["devonly"].targets["dev"] = entry("postgres", {{"threads", 4}});
    return profiles;
}

TEST(ConnectionLimits, FromTheProfileEntryOfTheTarget) {
    const Profiles profiles = profiles_on("prod");
    // `lake` asks for 8 but gets 1 because it is a DuckDB file, while the in-memory database keeps
    // its 8. `devonly` has no `prod` entry, so its 4 is not used, and an unknown connection is
    // treated the same way.
    const std::vector<std::pair<std::string, std::uint64_t>> cases = {
        {"wh", 3}, {"plain", 1}, {"lake", 1}, {"memory", 8}, {"devonly", 1}, {"missing", 1},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(connection_limit(profiles, name), expected) << name;
}

TEST(ConnectionLimits, TheRunWideLimitAndTheMode) {
    const Profiles profiles = profiles_on("prod");
    struct Case {
        const char* name;
        std::vector<std::vector<std::string>> connections;
        RunRequest request;
        RunMode mode;
    };
    RunRequest threads8;
    threads8.threads = 8;
    // The dry run and the check keep the 8 threads, so their sequential mode must come from the
    // flag and not from a low limit.
    RunRequest compile = threads8;
    compile.dry_run = true;
    RunRequest check = threads8;
    check.check = true;
    RunRequest threads0;
    threads0.threads = 0;
    // Without a thread count, one connection that allows more than 1, here `wh` with 3, is enough
    // for threaded mode. A count of 8 gives threaded mode even where `plain` allows only 1, and 0
    // gives sequential mode although `wh` allows 3.
    const std::vector<Case> cases = {
        {"no --threads, limits of 1", {{"plain"}, {"lake"}, {}}, RunRequest{}, RunMode::sequential},
        {"no --threads, a shared connection", {{"plain"}, {"wh"}}, RunRequest{}, RunMode::threaded},
        {"--threads 8", {{"plain"}, {"plain"}}, threads8, RunMode::threaded},
        {"--threads 0 counts as 1", {{"wh"}, {"wh"}}, threads0, RunMode::sequential},
        {"compile", {{"wh"}, {"wh"}}, compile, RunMode::sequential},
        {"validate --live", {{"wh"}, {"wh"}}, check, RunMode::sequential},
    };
    for (const Case& c : cases) {
        const QueueLimits limits = queue_limits(profiles, c.connections, c.request);
        EXPECT_EQ(choose_run_mode(limits), c.mode) << c.name;
    }
    // `wh` is named twice but gets one entry. The 8 threads set `max_running` and do not raise the
    // limits of the single connections.
    const QueueLimits limits = queue_limits(profiles, {{"wh", "lake"}, {"wh"}}, threads8);
    EXPECT_EQ(limits.connection_limits, (std::map<std::string, std::uint64_t>{{"lake", 1}, {"wh", 3}}));
    EXPECT_EQ(limits.max_running, 8u);
}

}  // namespace
}  // namespace kiv
