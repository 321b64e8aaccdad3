#pragma once
// What one `run`, `compile` or `validate` asks of the run engine. The front end fills it; the
// run threads only read it.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "kiv-core/src/dates/civil.h"
#include "kiv-core/src/dates/utc_time.h"
#include "kiv-core/src/run/stop_token.h"

namespace kiv {

class IdlePlugins;

// Where a run reads the time its Bindings start at: the system clock, or a test's.
using RunClock = std::function<std::chrono::system_clock::time_point()>;

struct RunRequest {
    std::optional<std::string> selector;
    std::optional<std::string> set;  // a Set's name, or "all"
    std::optional<std::string> schedule;
    std::optional<std::string> target;
    std::optional<std::string> profile;
    std::optional<std::string> output_name;
    std::optional<std::string> output_path;
    std::optional<std::string> output_json;  // relative to the project folder
    std::optional<std::uint64_t> row_limit;  // present: a preview
    bool dry_run = false;
    bool check = false;
    bool no_deliver = false;
    bool accept_schema_change = false;
    bool interactive = false;
    std::optional<std::uint64_t> threads;
    std::optional<std::uint64_t> keep_runs;
    std::optional<std::string> timezone;
    std::optional<dates::Ymd> run_date;
    std::optional<dates::UtcInstant> scheduled_at;  // whole seconds
    std::map<std::string, std::string> vars;
    std::optional<std::string> manifest_checksum;
    StopToken stop;
    // The plugins the run's option check started and its outputs reuse; none: each output starts
    // and closes its own. The run closes what is left.
    IdlePlugins* idle_plugins = nullptr;
    RunClock clock = [] { return std::chrono::system_clock::now(); };
};

}  // namespace kiv
