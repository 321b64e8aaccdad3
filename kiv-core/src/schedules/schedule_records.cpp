/*
 * Maps the keys of a timing or schedule entry to the members of its record through tables of
 * fields. The same table serves both directions, handed to `record_from_node` for reading and to
 * `describe_record` for describing, so a key added to it reaches both. A document root goes to a
 * list reader that is given the reader of one entry. The seven recurrence keys come from one
 * shared table, so both kinds of entry spell them alike.
 */
#include "kiv-core/src/schedules/schedule_records.h"

#include "kiv-core/src/config/key_fields.h"

namespace kiv {
namespace {

// The seven keys that say when a timing fires, which a timing and a schedule share.
KeyFields timing_key_fields(TimingKeys& keys) {
    // The values are taken in whatever shape they were written, so a wrong type, such as a number
    // under `cron`, is left for the schedule checks to refuse.
    return {
        given("cron", keys.cron, any_value_from_node),
        given("every", keys.every, any_value_from_node),
        given("rrule", keys.rrule, any_value_from_node),
        given("starting", keys.starting, any_value_from_node),
        given("at", keys.at, any_value_from_node),
        given("except", keys.except, any_value_from_node),
        given("also", keys.also, any_value_from_node),
    };
}

KeyFields timing_fields(TimingRecord& timing) {
    // The helper goes with the member's type, `plain` with `Plain` and `given` with `Given`;
    // `timezone` is `Plain` here but `Given` in a schedule.
    KeyFields own = {
        plain("timezone", timing.timezone, string_from_node),
        capture(timing.unknown, captured_keys),
    };
    return joined_fields(timing_key_fields(timing.keys), std::move(own));
}

KeyFields schedule_fields(ScheduleRecord& schedule) {
    KeyFields own = {
        plain("name", schedule.name, string_from_node),
        plain("report", schedule.report, string_from_node),
        plain("set", schedule.set, string_from_node),
        plain("select", schedule.select, string_from_node),
        plain("vars", schedule.vars, value_map_from_node),
        plain("timing", schedule.timing, string_from_node),
        given("timezone", schedule.timezone, string_from_node),
        plain("enabled", schedule.enabled, bool_from_node),
    };
    return joined_fields(std::move(own), timing_key_fields(schedule.inline_timing),
                         capture(schedule.unknown, captured_keys));
}

NodeResult<TimingRecord> one_timing_from_node(const Raw& node, std::uint64_t line) {
    return record_from_node<TimingRecord>(node, line, timing_fields);
}

NodeResult<ScheduleRecord> one_schedule_from_node(const Raw& node, std::uint64_t line) {
    return record_from_node<ScheduleRecord>(node, line, schedule_fields);
}

}  // namespace

NodeResult<std::vector<TimingEntry>> timing_from_node(const Raw& root) {
    return loose_named_from_node(root, root.line, one_timing_from_node);
}

NodeResult<std::vector<ScheduleEntry>> schedule_from_node(const Raw& root) {
    return located_loose_list_from_node(root, root.line, one_schedule_from_node);
}

std::string describe(const TimingRecord& timing) { return describe_record(timing, timing_fields); }
std::string describe(const ScheduleRecord& schedule) { return describe_record(schedule, schedule_fields); }

}  // namespace kiv
