/*
 * Reads the named timings and the list of schedules, and describes both. No shared key table is
 * used here: read_record walks a key list and hands each field to a callback that picks the member
 * by name. The seven timing keys can stand in a Timing or directly in a Schedule, so both
 * callbacks send them through read_timing_key and both describe functions through
 * describe_timing_keys. A new key therefore has to be added to the list, the callback and the
 * describe function together.
 */
#include "kiv-core/src/config/schedules.h"

#include "kiv-core/src/config/record_text.h"

namespace kiv {
namespace {

using Json = nlohmann::ordered_json;

// A name added here also needs a branch in one_timing_from_node or in read_timing_key; the
// callback ignores the result of read_timing_key, so a forgotten key would be dropped without an
// error.
constexpr std::string_view timing_keys[] = {"cron",   "every", "rrule",    "starting", "at",
                                            "except", "also",  "timezone", "$unknown"};
constexpr std::string_view schedule_keys[] = {"name",     "report",  "set",  "select",  "vars",  "timing",
                                              "timezone", "enabled", "cron", "every",   "rrule", "starting",
                                              "at",       "except",  "also", "$unknown"};

// Stores the field when it is one of the seven timing keys.
bool read_timing_key(TimingKeys& keys, const Field& field) {
    // Picks the member to fill, so the read below is written once for all seven keys. "every"
    // gives &keys.every, while "timezone" is not among them and gives nullptr.
    Given<Json>* target = field.key == "cron"       ? &keys.cron
                          : field.key == "every"    ? &keys.every
                          : field.key == "rrule"    ? &keys.rrule
                          : field.key == "starting" ? &keys.starting
                          : field.key == "at"       ? &keys.at
                          : field.key == "except"   ? &keys.except
                          : field.key == "also"     ? &keys.also
                                                    : nullptr;
    if (!target) return false;
    *target = field_from_node(field.node(), field.line, any_value_from_node);
    // True means the key was recognised, not that its value was good: a read error is stored in
    // the Given member.
    return true;
}

NodeResult<Timing> one_timing_from_node(const Raw& node, std::uint64_t line) {
    Timing timing;
    // The callback returns no error of its own, so `read` fails only for what read_record itself
    // finds. Errors in single values stay in the fields of `timing`.
    auto read = read_record(node, line, timing_keys, [&](const Field& field) -> NodeResult<void> {
        // The capture is tested first because its content comes from field.captured, whereas the
        // other branches read field.node().
        if (field.key == unknown_key)
            timing.unknown = captured_keys(field.captured);
        else if (field.key == "timezone")
            timing.timezone = plain_from_node(field.node(), field.line, string_from_node);
        else
            read_timing_key(timing.keys, field);
        return {};
    });
    if (!read) return std::unexpected(read.error());
    return timing;
}

NodeResult<Schedule> one_schedule_from_node(const Raw& node, std::uint64_t line) {
    Schedule schedule;
    auto read = read_record(node, line, schedule_keys, [&](const Field& field) -> NodeResult<void> {
        if (field.key == unknown_key) {
            schedule.unknown = captured_keys(field.captured);
            return {};
        }
        // The timing keys are taken out before the schedule's own names are compared. `cron` ends
        // here in inline_timing, while `timing` and `timezone` are not among the seven and go on
        // to the chain below.
        if (read_timing_key(schedule.inline_timing, field)) return {};
        const Raw& value = field.node();
        const std::string_view key = field.key;
        if (key == "name")
            schedule.name = plain_from_node(value, field.line, string_from_node);
        else if (key == "report")
            schedule.report = plain_from_node(value, field.line, string_from_node);
        else if (key == "set")
            schedule.set = plain_from_node(value, field.line, string_from_node);
        else if (key == "select")
            schedule.select = plain_from_node(value, field.line, string_from_node);
        else if (key == "vars")
            schedule.vars = plain_from_node(value, field.line, value_map_from_node);
        else if (key == "timing")
            schedule.timing = plain_from_node(value, field.line, string_from_node);
        else if (key == "timezone")
            schedule.timezone = field_from_node(value, field.line, string_from_node);
        else if (key == "enabled")
            schedule.enabled = plain_from_node(value, field.line, bool_from_node);
        return {};
    });
    if (!read) return std::unexpected(read.error());
    return schedule;
}

// Fixes one order of the timing keys for both records. A Timing prints its timezone after them, a
// Schedule before them.
void describe_timing_keys(RecordText& text, const TimingKeys& keys) {
    text.add("cron", keys.cron);
    text.add("every", keys.every);
    text.add("rrule", keys.rrule);
    text.add("starting", keys.starting);
    text.add("at", keys.at);
    text.add("except", keys.except);
    text.add("also", keys.also);
}

}  // namespace

// The root maps names to timings, and a timing that cannot be read remains as a failed entry under
// its name.
NodeResult<std::vector<TimingEntry>> timing_from_node(const Raw& root) {
    return loose_named_from_node(root, root.line, one_timing_from_node);
}

// Here the root is a list, so entries are told apart by position instead of by name; a failed one
// stays in the list.
NodeResult<std::vector<ScheduleEntry>> schedule_from_node(const Raw& root) {
    return located_loose_list_from_node(root, root.line, one_schedule_from_node);
}

std::string describe(const Timing& timing) {
    RecordText text;
    describe_timing_keys(text, timing.keys);
    text.add("timezone", timing.timezone);
    text.add_list("$unknown", timing.unknown);
    return text.done();
}

// The keys are listed by hand, so one missing here would be read but not appear in the text. A
// schedule with only a name and a cron gives "{name=..., cron=...}".
std::string describe(const Schedule& schedule) {
    RecordText text;
    text.add("name", schedule.name);
    text.add("report", schedule.report);
    text.add("set", schedule.set);
    text.add("select", schedule.select);
    text.add("vars", schedule.vars);
    text.add("timing", schedule.timing);
    text.add("timezone", schedule.timezone);
    text.add("enabled", schedule.enabled);
    describe_timing_keys(text, schedule.inline_timing);
    text.add_list("$unknown", schedule.unknown);
    return text.done();
}

}  // namespace kiv
