// The checks of timings: every message of the timing checks and of the cron and rule grammars,
// from a table of timings and the findings a project load would make of them.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "kiv-core/src/schedules/cron_grammar.h"
#include "kiv-core/src/schedules/rrule_grammar.h"
#include "kiv-core/src/schedules/stability.h"
#include "kiv-core/src/schedules/time_of_day.h"
#include "kiv-core/src/schedules/validate.h"

namespace kiv {
namespace {

using Json = nlohmann::ordered_json;

// As the loader takes them: the check's texts; only when there are none, the stability
// problems with their codes and then the warning.
std::vector<std::string> findings(const Json& timing) {
    // The two texts go into the messages: the first names the thing checked and the second lists
    // the forms it may take, as in "a timing needs exactly one of" followed by that list.
    std::vector<std::string> out = validate_schedule(timing, "a timing", "`cron`, `every` or `rrule`");
    if (!out.empty()) return out;
    for (const StabilityProblem& problem : check_schedule_stability(timing)) {
        // Puts the code before the message, which gives findings such as "schedule-needs-anchor:
        // ..." in the tables below.
        out.push_back(std::string(code_name(problem.code)) + ": " + problem.message);
    }
    // The warning comes in addition to stability problems, not in place of them, so one timing can
    // yield both.
    if (auto warning = warn_schedule_time(timing)) out.push_back("warning: " + *warning);
    return out;
}

// A timing as JSON text and its complete findings in order. An empty list means that the timing
// passes without even a warning.
struct TimingCase {
    const char* timing;
    std::vector<std::string> findings;
};

void check(const std::vector<TimingCase>& cases) {
    for (const TimingCase& c : cases) {
        // Compares whole lists, so a missing, extra or reordered finding fails the case.
        EXPECT_EQ(findings(Json::parse(c.timing)), c.findings) << c.timing;
    }
}

// A key that is present counts even when its value is null: a null cron is a cron of the wrong
// type, not a missing form, and a null at still gets both of its messages. Checking goes on after
// a failure, so at "6:00" beside a cron is told that it doesn't apply and also that its form is
// wrong.
TEST(ScheduleChecks, FormsAndTheirKeys) {
    // The number of an every unit must be a JSON integer above zero, so 5.0 is refused although
    // its value is whole. Several of these timings also lack starting, but no anchor problem is
    // listed, because findings stops at the first stage that reports anything.
    check({
        {R"({})", {"a timing needs exactly one of `cron`, `every` or `rrule`"}},
        {R"({"cron": "0 6 * * *", "every": {"days": 1}})",
         {"a timing needs exactly one of `cron`, `every` or `rrule`, found `cron` and `every`"}},
        {R"({"cron": "0 6 * * *", "every": {"days": 1}, "rrule": "FREQ=DAILY"})",
         {"a timing needs exactly one of `cron`, `every` or `rrule`, found `cron` and `every` and `rrule`"}},
        {R"({"cron": null})", {"`cron` must be a string"}},
        {R"({"rrule": ["FREQ=DAILY"]})", {"`rrule` must be a string"}},
        {R"({"every": 5, "starting": "2024-01-01"})",
         {"`every` must be a map with one unit, e.g. `{days: 5}`"}},
        {R"({"every": {"hours": 5}, "starting": "2024-01-01"})",
         {"unknown `every` unit `hours`: use `days`, `weeks` or `months`"}},
        {R"({"every": {"days": 0}, "starting": "2024-01-01"})",
         {"`every.days` must be a positive whole number"}},
        {R"({"every": {"weeks": 1.5}})", {"`every.weeks` must be a positive whole number"}},
        {R"({"every": {"months": 5.0}})", {"`every.months` must be a positive whole number"}},
        {R"({"every": {"days": "5"}})", {"`every.days` must be a positive whole number"}},
        {R"({"every": {"days": -1}})", {"`every.days` must be a positive whole number"}},
        {R"({"every": {}})", {"`every` must have exactly one unit: `days`, `weeks` or `months`"}},
        {R"({"every": {"days": 1, "weeks": 2}})",
         {"`every` must have exactly one unit: `days`, `weeks` or `months`"}},
        {R"({"cron": "0 6 * * *", "starting": "2024-01-01", "at": "6:00"})",
         {"`starting` doesn't apply to a `cron` schedule; the expression sets its days and time",
          "`at` doesn't apply to a `cron` schedule; the expression sets its days and time",
          "`at` must be a 24-hour time in HH:MM form"}},
        {R"({"cron": "0 6 * * *", "at": null})",
         {"`at` doesn't apply to a `cron` schedule; the expression sets its days and time",
          "`at` must be a 24-hour time in HH:MM form"}},
    });
}

// A date must exist in the calendar and be a string of full width: 2024-02-30, the number 20241224
// and 2024-1-5 are all refused. A time runs from 00:00 to 23:59 with two digits for the hour and
// no seconds.
TEST(ScheduleChecks, DatesTimesExceptAndAlso) {
    check({
        {R"({"cron": "0 6 * * *", "except": [], "also": ["2024-12-24", "2024-12-31"]})", {}},
        {R"({"cron": "0 6 * * *", "except": "2024-12-24"})",
         {"`except` must be a list of dates in YYYY-MM-DD form"}},
        {R"({"cron": "0 6 * * *", "except": [20241224], "also": ["2024-1-5"]})",
         {"`except` must be a list of dates in YYYY-MM-DD form",
          "`also` must be a list of dates in YYYY-MM-DD form"}},
        {R"({"cron": "0 */2 * * *", "also": ["2024-12-24"]})",
         {"`also` needs a schedule that fires at one time of day (e.g. `0 6 * * *` or `at: \"06:00\"`), so "
          "the "
          "added dates fire then"}},
        // An earlier failure keeps the `also` text out.
        {R"({"cron": "0 */2 * * *", "except": 5, "also": ["2024-12-24"]})",
         {"`except` must be a list of dates in YYYY-MM-DD form"}},
        {R"({"every": {"days": 1}, "starting": "2024-02-30", "at": "06:00"})",
         {"`starting` must be a date in YYYY-MM-DD form"}},
        {R"({"every": {"days": 1}, "starting": 20240101, "at": "06:00"})",
         {"`starting` must be a date in YYYY-MM-DD form"}},
        {R"({"every": {"days": 1}, "starting": "2024-01-01", "at": "6:00"})",
         {"`at` must be a 24-hour time in HH:MM form"}},
        {R"({"every": {"days": 1}, "starting": "2024-01-01", "at": "06:00:00"})",
         {"`at` must be a 24-hour time in HH:MM form"}},
        {R"({"every": {"days": 1}, "starting": "2024-01-01", "at": "24:00"})",
         {"`at` must be a 24-hour time in HH:MM form"}},
        {R"({"every": {"days": 1}, "starting": "2024-01-01", "at": "23:59"})", {}},
    });
}

// Macros must be in small letters, whereas names of months and days may be in any case. Spaces
// around the expression are trimmed before it is quoted, including the no-break space that the
// JSON escape produces, and the tab at the end. A number may have a plus sign and leading zeros:
// +0008 is read as 8 and then found outside 0-7.
TEST(ScheduleChecks, CronGrammar) {
    check({
        {R"({"cron": "@WEEKLY"})", {"invalid cron `@WEEKLY`: unknown macro"}},
        {R"({"cron": "@reboot"})", {"invalid cron `@reboot`: unknown macro"}},
        {R"({"cron": " \u00a00 6 * *\t"})",
         {"invalid cron `0 6 * *`: expected 5 fields (minute hour day-of-month month day-of-week), found 4"}},
        {R"({"cron": "60 6 * * *"})", {"invalid cron `60 6 * * *`: minute field `60` has `60` outside 0-59"}},
        {R"({"cron": "0 6 * * +0008"})",
         {"invalid cron `0 6 * * +0008`: day-of-week field `+0008` has `8` outside 0-7"}},
        {R"({"cron": "0 6 * * FRI-mon"})",
         {"invalid cron `0 6 * * FRI-mon`: day-of-week field `FRI-mon` has a backwards range `FRI-mon`"}},
        {R"({"cron": "*/0 6 * * *"})",
         {"invalid cron `*/0 6 * * *`: minute field `*/0` has an invalid step `0`"}},
        {R"({"cron": "0 6 L * *"})",
         {"invalid cron `0 6 L * *`: day-of-month field `L` has an invalid value `L`"}},
        {R"({"cron": "0 6,,7 * * *"})",
         {"invalid cron `0 6,,7 * * *`: hour field `6,,7` has an invalid value ``"}},
        {R"({"cron": "0 6 * 4294967296 *"})",
         {"invalid cron `0 6 * 4294967296 *`: month field `4294967296` has an invalid value `4294967296`"}},
        {R"({"cron": "*/90 6 1 Jan-mar sun,7"})", {}},
        {R"({"cron": "5/15 6 * * 0-7"})", {}},
        {R"({"cron": "@hourly"})", {}},
    });
}

// Messages quote the rule as it was written but name its keys in capitals, so freq is reported as
// FREQ. The prefix RRULE: is taken off only in capitals; in small letters it stays part of the
// first key, which is then unknown as RRULE:FREQ. Because keys are compared without regard to
// case, FREQ and freq in one rule count as a repeat.
TEST(ScheduleChecks, RuleGrammar) {
    // The start shared by the anchor messages: the problem's code as findings adds it, then the
    // fixed opening of the text.
    const char* rule_anchor = "schedule-needs-anchor: this rule needs `starting` (its first date): ";
    // The number before a day runs from 1 to 53 in either direction, so 54MO and 0MO fail while
    // -1MO and +2FR pass. A comma at the end of a list leaves an empty last value, which is
    // refused, but an empty part between semicolons is skipped. The rules that pass here give an
    // hour, so the midnight warning doesn't show up in their findings.
    check({
        {R"({"rrule": "FREQ=DAILY;BYHOUR", "starting": "2024-01-01"})",
         {"invalid rrule `FREQ=DAILY;BYHOUR`: `BYHOUR` is not KEY=VALUE"}},
        {R"({"rrule": "FREQ=DAILY;freq=weekly"})",
         {"invalid rrule `FREQ=DAILY;freq=weekly`: `FREQ` appears more than once"}},
        {R"({"rrule": "FREQ=fortnightly"})",
         {"invalid rrule `FREQ=fortnightly`: unknown FREQ `fortnightly`"}},
        {R"({"rrule": "FREQ=DAILY;INTERVAL=0"})",
         {"invalid rrule `FREQ=DAILY;INTERVAL=0`: `INTERVAL` must be a positive whole number"}},
        {R"({"rrule": "FREQ=DAILY;COUNT=-1"})",
         {"invalid rrule `FREQ=DAILY;COUNT=-1`: `COUNT` must be a positive whole number"}},
        {R"({"rrule": "FREQ=DAILY;UNTIL=2024-06-03"})",
         {"invalid rrule `FREQ=DAILY;UNTIL=2024-06-03`: `UNTIL` `2024-06-03` is not a DATE or DATE-TIME"}},
        {R"({"rrule": "FREQ=WEEKLY;BYDAY=MO;WKST=xx"})",
         {"invalid rrule `FREQ=WEEKLY;BYDAY=MO;WKST=xx`: `WKST` has an invalid day `xx`"}},
        {R"({"rrule": "FREQ=MONTHLY;BYDAY=54MO"})",
         {"invalid rrule `FREQ=MONTHLY;BYDAY=54MO`: `BYDAY` has an invalid day `54MO`"}},
        {R"({"rrule": "FREQ=MONTHLY;BYDAY=0MO"})",
         {"invalid rrule `FREQ=MONTHLY;BYDAY=0MO`: `BYDAY` has an invalid day `0MO`"}},
        {R"({"rrule": "FREQ=DAILY;BYHOUR=9,"})",
         {"invalid rrule `FREQ=DAILY;BYHOUR=9,`: `BYHOUR` has an invalid value ``"}},
        {R"({"rrule": "FREQ=DAILY;BYHOUR=24"})",
         {"invalid rrule `FREQ=DAILY;BYHOUR=24`: `BYHOUR` value `24` is out of range"}},
        {R"({"rrule": "FREQ=MONTHLY;BYMONTHDAY=0"})",
         {"invalid rrule `FREQ=MONTHLY;BYMONTHDAY=0`: `BYMONTHDAY` value `0` is out of range"}},
        {R"({"rrule": "FREQ=DAILY;DTSTART=20240101T000000"})",
         {"invalid rrule `FREQ=DAILY;DTSTART=20240101T000000`: unknown rule part `DTSTART`"}},
        {R"({"rrule": "rrule:FREQ=DAILY"})",
         {"invalid rrule `rrule:FREQ=DAILY`: unknown rule part `RRULE:FREQ`"}},
        {R"({"rrule": "BYHOUR=9"})", {"invalid rrule `BYHOUR=9`: `FREQ` is required"}},
        {R"({"rrule": "FREQ=DAILY;COUNT=3;UNTIL=20240101", "starting": "2024-01-01"})",
         {"invalid rrule `FREQ=DAILY;COUNT=3;UNTIL=20240101`: `UNTIL` and `COUNT` can't both be set"}},
        // What passes: a prefix in capitals, letters in any case, empty parts, any number of
        // trailing `Z`, numbered days and negative month days.
        {R"({"rrule": " RRULE:freq=daily;;byhour=9; ", "starting": "2024-01-01"})", {}},
        {R"({"rrule": "FREQ=DAILY;BYHOUR=9;UNTIL=20240101T000000ZZZ"})", {}},
        {R"({"rrule": "FREQ=MONTHLY;BYDAY=-1MO,+2FR;BYMONTHDAY=-31;BYHOUR=6"})", {}},
        // Passes the grammar, refused only when expanded.
        {R"({"rrule": "FREQ=WEEKLY;BYDAY=1MO;BYHOUR=6"})", {}},
        {R"({"rrule": "FREQ=DAILY;INTERVAL=2", "at": "06:00"})",
         {std::string(rule_anchor) +
          "`INTERVAL` counts from it, so its occurrences would depend on when you look"}},
    });
}

TEST(ScheduleChecks, StabilityAndTheMidnightWarning) {
    const std::string rule_anchor = "schedule-needs-anchor: this rule needs `starting` (its first date): ";
    // Anchor messages consist of an opening, the reason and this ending, so the cases below spell
    // out only the reason.
    const std::string suffix = ", so its occurrences would depend on when you look";
    // Includes the "warning: " that findings puts in front of the text.
    const std::string warning =
        "warning: no time of day is given, so it fires at 00:00 in its timezone; set `at: \"HH:MM\"` to say "
        "when";
    // INTERVAL=1 steps through every day and needs no anchor; +02 is read as 2 and does. When
    // several parts would need the anchor, one problem is reported: with INTERVAL and COUNT
    // together it is the INTERVAL. A weekly rule without BYDAY takes its weekday from starting, so
    // giving either of them settles it. Problems of different kinds add up, as the minutely rule
    // with BYSECOND shows. Hourly rules and cron expressions get no midnight warning, since their
    // hours follow from the rule itself.
    check({
        {R"({"every": {"days": 3}, "at": "06:00"})",
         {"schedule-needs-anchor: `every` needs `starting` (its first date): it counts from it" + suffix}},
        {R"({"every": {"days": 3}, "starting": "2024-01-01"})", {warning}},
        {R"({"every": {"days": 3}, "starting": "2024-01-01", "at": "06:00"})", {}},
        {R"({"rrule": "freq=minutely;bysecond=5"})",
         {"schedule-too-frequent: `FREQ=MINUTELY` is finer than KIV schedules go: use `FREQ=HOURLY` with "
          "`BYMINUTE`, or a cron expression",
          "schedule-seconds: `BYSECOND` isn't supported: schedules fire on whole minutes"}},
        {R"({"rrule": "FREQ=SECONDLY"})",
         {"schedule-too-frequent: `FREQ=SECONDLY` is finer than KIV schedules go: use `FREQ=HOURLY` with "
          "`BYMINUTE`, or a cron expression"}},
        {R"({"rrule": "FREQ=DAILY;INTERVAL=1"})", {warning}},
        {R"({"rrule": "FREQ=DAILY;INTERVAL=+02;COUNT=5"})",
         {rule_anchor + "`INTERVAL` counts from it" + suffix, warning}},
        {R"({"rrule": "FREQ=DAILY;COUNT=5;BYHOUR=9"})", {rule_anchor + "`COUNT` counts from it" + suffix}},
        {R"({"rrule": "FREQ=WEEKLY", "at": "06:00"})",
         {rule_anchor + "the rule takes its day from it" + suffix}},
        {R"({"rrule": "FREQ=WEEKLY", "starting": "2024-01-01", "at": "06:00"})", {}},
        {R"({"rrule": "FREQ=WEEKLY;BYDAY=MO;BYHOUR=7"})", {}},
        {R"({"rrule": "FREQ=YEARLY;BYWEEKNO=20;BYHOUR=7"})", {}},
        {R"({"rrule": "FREQ=DAILY;BYMINUTE=5"})", {warning}},
        {R"({"rrule": "FREQ=HOURLY"})", {}},
        {R"({"cron": "0 */2 * * *"})", {}},
    });
}

// The result is the one time of day at which the schedule fires, or none when there are several. A
// time in the expression or rule wins over at: cron "30 6" with at 09:00 gives 06:30. A rule with
// either BYHOUR or BYMINUTE sets at aside and takes 0 for the missing one, so BYMINUTE=30 with at
// 09:00 gives 00:30.
TEST(ScheduleChecks, TimeOfDay) {
    // Without any time the answer is midnight for every and for a daily rule, but none for an
    // hourly rule unless BYHOUR narrows it to one hour. Lists such as BYHOUR=7,8 mean several
    // times and give none.
    const std::vector<std::pair<const char*, std::optional<TimeOfDay>>> cases{
        {R"({"cron": "30 6 * * *", "at": "09:00"})", TimeOfDay{6, 30}},
        {R"({"cron": "+30 006 * * *"})", TimeOfDay{6, 30}},
        {R"({"cron": "30 6,7 * * *"})", std::nullopt},
        {R"({"cron": "30 */2 * * *"})", std::nullopt},
        {R"({"cron": "@weekly"})", TimeOfDay{0, 0}},
        {R"({"cron": "@yearly"})", TimeOfDay{0, 0}},
        {R"({"cron": "@hourly"})", std::nullopt},
        {R"({"cron": "30"})", std::nullopt},
        {R"({"every": {"days": 1}})", TimeOfDay{0, 0}},
        {R"({"every": {"days": 1}, "at": "17:45"})", TimeOfDay{17, 45}},
        {R"({"rrule": "FREQ=DAILY;BYHOUR=7;BYMINUTE=15", "at": "09:00"})", TimeOfDay{7, 15}},
        {R"({"rrule": "FREQ=DAILY;BYHOUR=7,8"})", std::nullopt},
        {R"({"rrule": "FREQ=DAILY;BYHOUR=7;BYMINUTE=0,30"})", std::nullopt},
        {R"({"rrule": "FREQ=DAILY;BYMINUTE=30", "at": "09:00"})", TimeOfDay{0, 30}},
        {R"({"rrule": "FREQ=DAILY", "at": "09:00"})", TimeOfDay{9, 0}},
        {R"({"rrule": "FREQ=HOURLY"})", std::nullopt},
        {R"({"rrule": "FREQ=HOURLY;BYHOUR=9"})", TimeOfDay{9, 0}},
        {R"({"rrule": "FREQ=DAILY;BYHOUR=25"})", std::nullopt},
    };
    // The timings go in without validate_schedule before them. Malformed ones, such as the cron
    // "30" or BYHOUR=25, must therefore give no time instead of failing.
    for (const auto& [timing, time] : cases)
        EXPECT_EQ(schedule_time_of_day(Json::parse(timing)), time) << timing;
}

TEST(ScheduleChecks, SingleValuesAndTheSplitter) {
    // The fields are in the order of a cron expression, so index 3 is the month and index 4 the
    // day of the week.
    const recur::CronField& month = recur::cron_fields[3];
    EXPECT_EQ(lookup_cron_name(month, "jUl"), 7u);
    EXPECT_EQ(lookup_cron_name(month, "+012"), 12u);
    // The message shows the parsed number, without the leading zero of the input.
    EXPECT_EQ(lookup_cron_name(month, "013").error(), "has `13` outside 1-12");
    // A minus sign isn't part of a cron number, so this is an invalid value and not one outside
    // the range.
    EXPECT_EQ(lookup_cron_name(month, "-1").error(), "has an invalid value `-1`");
    EXPECT_EQ(lookup_cron_name(month, "+").error(), "has an invalid value `+`");
    // 7 is returned as it is and not turned into 0, although both stand for Sunday in cron.
    EXPECT_EQ(lookup_cron_name(recur::cron_fields[4], "7"), 7u);

    // No value means that the list is fine; otherwise the result is the message. The arguments
    // after the name are the lowest and highest value and whether negative numbers are allowed;
    // with them allowed, -53 is judged by its size, 53.
    EXPECT_EQ(parse_rrule_number_list("-53,1", "BYWEEKNO", 1, 53, true), std::nullopt);
    // Allowing negatives doesn't let zero in: the size of -0 is 0, which is below 1.
    EXPECT_EQ(parse_rrule_number_list("-0", "BYWEEKNO", 1, 53, true),
              "`BYWEEKNO` value `-0` is out of range");
    // With negatives disallowed, a well-formed -5 is still understood as a number and reported as
    // out of range.
    EXPECT_EQ(parse_rrule_number_list("-5", "BYMINUTE", 0, 59, false),
              "`BYMINUTE` value `-5` is out of range");
    // 5 passes, and the message names only the item that failed.
    EXPECT_EQ(parse_rrule_number_list("5,+", "BYMINUTE", 0, 59, false),
              "`BYMINUTE` has an invalid value `+`");
    // Twenty nines exceed even an unsigned 64-bit integer, so the text can't be read as a number
    // and there is no value to compare with 366.
    EXPECT_EQ(parse_rrule_number_list("99999999999999999999", "BYSETPOS", 1, 366, true),
              "`BYSETPOS` has an invalid value `99999999999999999999`");

    // Keys and values come back in capitals, and only the first equals sign splits a part, so 9=1
    // stays whole. Empty parts and parts without an equals sign are dropped silently, so a caller
    // can't learn of a malformed part from this list.
    EXPECT_EQ(split_rrule_parts("freq=daily;x;;byhour=9=1"),
              (std::vector<RrulePart>{{"FREQ", "DAILY"}, {"BYHOUR", "9=1"}}));
    EXPECT_EQ(rrule_body("  RRULE:FREQ=DAILY "), "FREQ=DAILY");
    // Small letters don't count as the prefix, so the text comes back unchanged.
    EXPECT_EQ(rrule_body("rrule:FREQ=DAILY"), "rrule:FREQ=DAILY");
    // With a repeated key the first one wins, and its list is returned as text, not split into
    // hours.
    EXPECT_EQ(find_rrule_byhour(split_rrule_parts("FREQ=DAILY;byhour=9,10;BYHOUR=1")), "9,10");
}

}  // namespace
}  // namespace kiv
