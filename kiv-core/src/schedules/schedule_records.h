#pragma once
// The records of timings.yml (named timings) and schedules.yml (what runs, and when).

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kiv-core/src/config/fields.h"

namespace kiv {

// The seven keys that say when a timing fires, kept as written for the schedule checks.
struct TimingKeys {
    Given<nlohmann::ordered_json> cron;
    Given<nlohmann::ordered_json> every;
    Given<nlohmann::ordered_json> rrule;
    Given<nlohmann::ordered_json> starting;
    Given<nlohmann::ordered_json> at;
    Given<nlohmann::ordered_json> except;
    Given<nlohmann::ordered_json> also;
};

struct TimingRecord {
    TimingKeys keys;
    Plain<std::string> timezone;
    std::vector<CapturedKey> unknown;
};

struct ScheduleRecord {
    Plain<std::string> name;
    Plain<std::string> report;
    Plain<std::string> set;
    Plain<std::string> select;
    Plain<nlohmann::ordered_json> vars;
    Plain<std::string> timing;
    Given<std::string> timezone;
    Plain<bool> enabled;
    TimingKeys inline_timing;
    std::vector<CapturedKey> unknown;
};

// Each timing by name with its key line, or a failed entry.
using TimingEntry = Named<Loose<TimingRecord>>;
// Each schedule at its item's line and column, or a failed entry.
using ScheduleEntry = Located<Loose<ScheduleRecord>>;

NodeResult<std::vector<TimingEntry>> timing_from_node(const Raw& root);
NodeResult<std::vector<ScheduleEntry>> schedule_from_node(const Raw& root);

std::string describe(const TimingRecord& timing);
std::string describe(const ScheduleRecord& schedule);

}  // namespace kiv
