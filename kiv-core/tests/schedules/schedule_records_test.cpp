#include "kiv-core/src/schedules/schedule_records.h"

#include "kiv-core/tests/config_reader_cases.h"

namespace kiv {
namespace {

TEST(ConfigSchedules, ReadsNamedTimings) {
    const testing::ReaderCase cases[] = {
        {"", "fail:expected a map, found nothing"},
        {"second_tuesday:\n  rrule: FREQ=MONTHLY;BYDAY=2TU\n  at: '07:00'\nmonth_start:\n  cron: 0 6 1 * *\n "
         " Cron: x\n  except: '2027-01-01'",
         R"([second_tuesday@1={rrule="FREQ=MONTHLY;BYDAY=2TU"@2:10, at="07:00"@3:7}, month_start@4={cron="0 6 1 * *"@5:9, except="2027-01-01"@7:11, $unknown=[Cron@6]}])"},
        {"a: 0 6 1 * *\nb:\nc: {timezone: 10, cron: ~, every: {days: 5}}",
         R"([a@1=error:expected a map, found a string|a string|1, b@2=error:expected a map, found nothing|nothing|2, c@3={every={"days":5}@3:35, timezone=error:expected a string, found a number|a number|3}])"},
    };
    testing::check_cases(cases, timing_from_node);
}

TEST(ConfigSchedules, ReadsScheduleEntries) {
    const testing::ReaderCase cases[] = {
        {"", "fail:expected a list, found nothing"},
        {"a: 1", "fail:expected a list, found a map@1"},
        {"- hello\n- name: hello_monthly\n  report: hello\n  timing: month_start\n  cron: '@daily'\n  "
         "$unknown: 1",
         R"([error:expected a map, found a string|a string|1@1:3, {name="hello_monthly", report="hello", timing="month_start", cron="@daily"@5:9, $unknown=[$unknown@6]}@2:3])"},
        {"- {name: n, enabled: 'no', vars: {a: 1}, timezone: UTC, set: s}",
         R"([{name="n", set="s", vars={"a":1}, timezone="UTC"@1:52, enabled=error:invalid type: string "no", expected a boolean|a string|1}@1:3])"},
        {"- {name: n, enabled: , vars: 5}",
         "[{name=\"n\", vars=error:expected a map, found a number|a number|1}@1:3]"},
    };
    testing::check_cases(cases, schedule_from_node);
}

}  // namespace
}  // namespace kiv
