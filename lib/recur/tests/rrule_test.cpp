/*
 * Tests recurrence rules from text to occurrences. Error cases call the parsers directly and
 * compare whole messages, while most others go through the expand helper, which parses a text and
 * lists its occurrences in a window. The later tests cover the limit on the list and rules that
 * are costly to expand, where the result must come within a bounded number of steps.
 */
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/recur/rrule.h"
#include "lib/recur/tests/local_time.h"

namespace recur {
namespace {

using tests::at;

// Parses and lists in one call, with both ends of the window included. EXPECT_TRUE records a
// failure but goes on, so the explicit checks are needed before either result is used; a failed
// call gives an empty list. The error text is only evaluated when the check fails.
OccurrenceList expand(const std::string& text, LocalSeconds after, LocalSeconds before,
                      std::size_t limit = 1000) {
    const auto recurrence = parse_recurrence(text);
    EXPECT_TRUE(recurrence) << text << ": " << recurrence.error().message;
    if (!recurrence) return {};
    auto list = list_occurrences(*recurrence, after, before, limit);
    EXPECT_TRUE(list) << text << ": " << list.error().message;
    return list ? *list : OccurrenceList{};
}

TEST(RecurRrule, ParseErrorsSayWhatIsWrong) {
    // The first group goes through parse_rrule, so it holds both faults of a single part and
    // forbidden combinations. `18446744073709551616` is one more than 64 bits can hold, and `-` is
    // a sign without digits.
    const std::vector<std::pair<std::string, std::string>> rules{
        {"", "`FREQ` is required"},
        {"INTERVAL=2", "`FREQ` is required"},
        {"FREQ=DAILY;FREQ=DAILY", "`FREQ` appears more than once"},
        {"FREQ=FORTNIGHTLY", "unknown FREQ `FORTNIGHTLY`"},
        {"FREQ=DAILY;X", "`X` is not KEY=VALUE"},
        {"FREQ=DAILY;DTSTART=20240101", "unknown rule part `DTSTART`"},
        {"FREQ=DAILY;INTERVAL=0", "`INTERVAL` must be a positive whole number"},
        {"FREQ=DAILY;COUNT=18446744073709551616", "`COUNT` must be a positive whole number"},
        {"FREQ=DAILY;UNTIL=20240230", "`UNTIL` `20240230` is not a DATE or DATE-TIME"},
        {"FREQ=DAILY;WKST=XX", "`WKST` has an invalid day `XX`"},
        {"FREQ=MONTHLY;BYDAY=0MO", "`BYDAY` has an invalid day `0MO`"},
        {"FREQ=DAILY;BYHOUR=24", "`BYHOUR` value `24` is out of range"},
        {"FREQ=DAILY;BYHOUR=-", "`BYHOUR` has an invalid value `-`"},
        {"FREQ=MONTHLY;BYMONTHDAY=0", "`BYMONTHDAY` value `0` is out of range"},
        {"FREQ=DAILY;COUNT=2;UNTIL=20240101", "`UNTIL` and `COUNT` can't both be set"},
        {"FREQ=MONTHLY;BYWEEKNO=1", "`BYWEEKNO` needs `FREQ=YEARLY`"},
        {"FREQ=DAILY;BYYEARDAY=1", "`BYYEARDAY` can't be used with a daily, weekly or monthly rule"},
        {"FREQ=WEEKLY;BYMONTHDAY=1", "`BYMONTHDAY` can't be used with `FREQ=WEEKLY`"},
        {"FREQ=WEEKLY;BYDAY=1MO", "`BYDAY` takes a number before its day only in a monthly or yearly rule"},
        {"FREQ=YEARLY;BYWEEKNO=1;BYDAY=1MO", "`BYDAY` takes no number before its day beside `BYWEEKNO`"},
        {"FREQ=DAILY;BYSETPOS=1", "`BYSETPOS` needs another BY rule part"},
    };
    for (const auto& [rule, message] : rules) {
        const auto parsed = parse_rrule(rule);
        ASSERT_FALSE(parsed) << rule;
        EXPECT_EQ(parsed.error().message, message) << rule;
    }
    // These need the full text with its lines. Fields are read at fixed columns, so the year 10000
    // in `100000101T000000Z` is taken as year 1000 with month 00 and refused.
    const std::vector<std::pair<std::string, std::string>> texts{
        {"RRULE:FREQ=DAILY", "the DTSTART line is missing"},
        {"DTSTART:20240101T000000Z", "the RRULE line is missing"},
        {"DTSTART:2024-01-01\nRRULE:FREQ=DAILY", "DTSTART `2024-01-01` is not a DATE or DATE-TIME"},
        {"DTSTART:100000101T000000Z\nRRULE:FREQ=DAILY",
         "DTSTART `100000101T000000Z` is not a DATE or DATE-TIME"},
        {"DTSTART:20240101\nEXDATE:20240102\nRRULE:FREQ=DAILY", "unknown line `EXDATE:20240102`"},
    };
    for (const auto& [text, message] : texts) {
        const auto parsed = parse_recurrence(text);
        ASSERT_FALSE(parsed) << text;
        EXPECT_EQ(parsed.error().message, message) << text;
    }
}

TEST(RecurRrule, NamesAndValuesInAnyLetterCaseAndEitherLineOrder) {
    // Lower case throughout, a CRLF line end and the rule before the start. The `z` must not move
    // the time away from 06:30.
    const auto list = expand("rrule:freq=weekly;byday=mo,we;wkst=su\r\ndtstart:20240101t063000z",
                             at(2024, 1, 1), at(2024, 1, 8, 23));
    EXPECT_EQ(list.times, (std::vector{at(2024, 1, 1, 6, 30), at(2024, 1, 3, 6, 30), at(2024, 1, 8, 6, 30)}));
}

// Pins down behaviour that a reader might expect to go another way, each case with its own dates.
// Changing one of these results changes what existing rules mean.
TEST(RecurRrule, ChoicesWhereExpandersDiffer) {
    // A DTSTART (a Wednesday) that the rule doesn't match is no occurrence.
    EXPECT_EQ(
        expand("DTSTART:20240103T090000\nRRULE:FREQ=WEEKLY;BYDAY=MO;COUNT=2", at(2024, 1, 1), at(2025, 1, 1))
            .times,
        (std::vector{at(2024, 1, 8, 9), at(2024, 1, 15, 9)}));
    // BYSETPOS picks from the whole first week: its Monday lies before DTSTART, so nothing that week.
    EXPECT_EQ(expand("DTSTART:20240103T090000\nRRULE:FREQ=WEEKLY;BYDAY=MO,FR;BYSETPOS=1", at(2024, 1, 1),
                     at(2024, 1, 15))
                  .times,
              (std::vector{at(2024, 1, 8, 9)}));
    // Plain and numbered days add up: every Monday and the first Friday.
    EXPECT_EQ(
        expand("DTSTART:20240101T090000\nRRULE:FREQ=MONTHLY;BYDAY=MO,1FR", at(2024, 1, 1), at(2024, 1, 31))
            .times,
        (std::vector{at(2024, 1, 1, 9), at(2024, 1, 5, 9), at(2024, 1, 8, 9), at(2024, 1, 15, 9),
                     at(2024, 1, 22, 9), at(2024, 1, 29, 9)}));
    // An UNTIL that is a date takes in its whole day.
    EXPECT_EQ(expand("DTSTART:20240602T000000\nRRULE:FREQ=HOURLY;INTERVAL=12;UNTIL=20240603", at(2024, 6, 1),
                     at(2024, 7, 1))
                  .times,
              (std::vector{at(2024, 6, 2), at(2024, 6, 2, 12), at(2024, 6, 3), at(2024, 6, 3, 12)}));
}

TEST(RecurRrule, TheLimitCutsTheListAndSaysSo) {
    const std::string daily = "DTSTART:20240101T000000\nRRULE:FREQ=DAILY";
    const auto cut = expand(daily, at(2024, 1, 1), at(2024, 1, 10), 5);
    // The window holds ten midnights, the 1st to the 10th, and the limit lets five through.
    EXPECT_EQ(cut.times.size(), 5u);
    EXPECT_TRUE(cut.cut);
    const auto whole = expand(daily, at(2024, 1, 1), at(2024, 1, 10), 10);
    EXPECT_EQ(whole.times.size(), 10u);
    // Exactly as many occurrences as the limit allows is still a whole list; `cut` needs at least
    // one more in the window.
    EXPECT_FALSE(whole.cut);
}

// Rules that would take long in a plain loop end within a bounded number of steps.
TEST(RecurRrule, HostileRulesEndInBoundedTime) {
    // Taken before the first rule, so the single check at the end covers the time of all the cases
    // together.
    const auto started = std::chrono::steady_clock::now();
    // Every second of a year: the limit cuts it.
    const auto seconds =
        expand("DTSTART:20240101T000000\nRRULE:FREQ=SECONDLY", at(2024, 1, 1), at(2025, 1, 1), 65535);
    // The year 2024 has 31,622,400 seconds, far more than the limit.
    EXPECT_EQ(seconds.times.size(), 65535u);
    EXPECT_TRUE(seconds.cut);
    // Never: the 30th of February, over the whole calendar.
    const auto never = expand("DTSTART:00000101T000000\nRRULE:FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=30",
                              earliest_local, latest_local);
    EXPECT_TRUE(never.times.empty());
    // The search ended because the calendar did, not because the list was full, so nothing was
    // cut.
    EXPECT_FALSE(never.cut);
    // A COUNT beyond any list, counted from far back.
    const auto huge =
        expand("DTSTART:19000101T063000\nRRULE:FREQ=DAILY;BYHOUR=1,2,3;COUNT=18446744073709551615",
               at(2024, 1, 1), at(2024, 1, 2, 23, 59));
    // The minute 30 comes from DTSTART, as the rule sets only hours. About 136,000 occurrences lie
    // between 1900 and the window, and they use up part of COUNT without nearing its end.
    EXPECT_EQ(huge.times, (std::vector{at(2024, 1, 1, 1, 30), at(2024, 1, 1, 2, 30), at(2024, 1, 1, 3, 30),
                                       at(2024, 1, 2, 1, 30), at(2024, 1, 2, 2, 30), at(2024, 1, 2, 3, 30)}));
    // A dense rule with COUNT from the year 0 would pass through billions of periods: refused.
    const auto recurrence =
        parse_recurrence("DTSTART:00000101T000000\nRRULE:FREQ=SECONDLY;COUNT=99999999999999");
    // The rule itself is valid; it is list_occurrences that refuses it. The call is made directly
    // because expand would report the refusal as a failure and has no argument for the step bound.
    ASSERT_TRUE(recurrence);
    const auto refused = list_occurrences(*recurrence, at(2024, 1, 1), at(2025, 1, 1), 65535, 100000);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message,
              "the rule needs more than 100000 steps to reach the end of the window");
    // A huge INTERVAL leaves the calendar after its first period.
    EXPECT_EQ(expand("DTSTART:20240101T000000\nRRULE:FREQ=YEARLY;INTERVAL=18446744073709551615",
                     earliest_local, latest_local)
                  .times,
              (std::vector{at(2024, 1, 1)}));
    // A 10,000-character rule: a long list of hours is read, repeated parts are refused.
    std::string hours = "FREQ=DAILY;BYHOUR=";
    while (hours.size() < 10000) hours += "1,";
    // The loop leaves a comma at the end, and an empty last item would be refused, so a final
    // number closes the list. The 4,991 repeated ones must still give a single occurrence at
    // 01:00.
    hours += "2";
    EXPECT_EQ(expand("DTSTART:20240101T000000\nRRULE:" + hours, at(2024, 1, 1), at(2024, 1, 1, 23)).times,
              (std::vector{at(2024, 1, 1, 1), at(2024, 1, 1, 2)}));
    std::string repeated = "FREQ=DAILY";
    while (repeated.size() < 10000) repeated += ";COUNT=1";
    // The second COUNT already ends the parse, so the length of the rest costs nothing.
    EXPECT_EQ(parse_rrule(repeated).error().message, "`COUNT` appears more than once");
    // The bound is generous so that a slow machine passes. It is only reached once the cases above
    // have returned, so an endless loop would show as a hanging test.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
}

}  // namespace
}  // namespace recur
