/*
 * Checks the date, datetime and period values that templates see, through the same calls a
 * template makes: functions build a value, attributes are looked up by name and methods are called
 * with positional and keyword arguments. The helpers wrap those calls and turn results and errors
 * into text for the tables. Nearly everything runs on a Paris calendar, whose offset changes on
 * 2024-03-31 and 2024-10-27 bring out the difference between local and elapsed time. The period
 * tests pass in the current day, so no result depends on the clock.
 */
#include <gtest/gtest.h>

#include "kiv-core/src/values/date_functions.h"
#include "kiv-core/src/values/date_values.h"
#include "kiv-core/tests/values_test_state.h"
#include "lib/jinja/object.h"

namespace kiv {
namespace {

using jinja::Value;
using Keywords = std::vector<std::pair<std::string, Value>>;

// Many expected texts rest on this calendar: the +01:00 and +02:00 offsets, weeks that run from
// Monday, and the ISO week numbers.
dates::Calendar paris() {
    return {*dates::parse_timezone("Europe/Paris"), dates::WeekStart::Monday, dates::WeekNumbering::Iso};
}

// The rendered result, or "error: " and the message.
std::string shown(const jinja::Result<Value>& v) {
    if (!v) return "error: " + v.error().message();
    return *jinja::text_of(*v);
}

// A missing attribute comes back as undefined, so the tables can treat absence as an ordinary
// expected value. The value must hold an object.
Value attr(const Value& v, std::string_view name) {
    return v.as_object()->get_value_by_name(name).value_or(Value::undefined());
}

// Follows a dotted path one attribute at a time. For `start.offset` the first dot is at 5, so
// `start` is read and the search resumes at 6; no dot follows, so the end, 12, stands in for it
// and `offset` is read.
std::string attr_text(const Value& v, std::string_view path) {
    Value current = v;
    std::size_t start = 0;
    // After the last name `start` is the length plus one, which ends the loop. An equal length
    // still means one more, empty, name to look up.
    while (start <= path.size()) {
        const std::size_t dot = std::min(path.find('.', start), path.size());
        current = attr(current, path.substr(start, dot - start));
        // Stops here because an undefined value has no object to take the next name from.
        if (current.is_undefined()) return "undefined";
        start = dot + 1;
    }
    return *jinja::text_of(current);
}

jinja::Result<Value> method(const Value& v, std::string_view name, std::vector<Value> positional,
                            Keywords kw = {}) {
    testing::TestState state;
    jinja::Arguments args(std::move(positional), std::move(kw));
    return v.as_object()->call_method(state, name, args);
}

// Fits the functions that need just a calendar and arguments. `period_function` also takes the
// current day, so its test calls it directly.
jinja::Result<Value> call(jinja::Result<Value> (*f)(const dates::Calendar&, jinja::Arguments&),
                          std::vector<Value> positional, Keywords kw = {}) {
    jinja::Arguments args(std::move(positional), std::move(kw));
    return f(paris(), args);
}

// These two dereference the result at once, so the text must be one the function accepts; failing
// inputs go through `call` and `shown`.
Value date(const char* text) { return *call(date_function, {Value(text)}); }
Value datetime(const char* text) { return *call(datetime_function, {Value(text)}); }

TEST(ValuesDates, DateFunctionForms) {
    struct Case {
        std::vector<Value> args;
        const char* expected;
    };
    // A string may be compact or have spaces around it, but the number 20240315 is refused. A
    // timestamp text keeps the date as written: 23:30 at -05:00 is already 05:30 on 16 March in
    // Paris, yet the result is 15 March. Trailing `none` arguments count as not given, so that
    // case is read as the one-argument form.
    const Case cases[] = {
        {{2024, 2, 29}, "2024-02-29"},
        {{2023, 2, 29}, "error: 2023-02-29 isn't a date"},
        {{2024, 2}, "error: date() takes a `YYYY-MM-DD` string or (year, month, day)"},
        {{Value("2024"), 2, 1}, "error: date(year, month, day) takes three numbers"},
        // Month and day are converted before the function's own checks.
        {{Value("2024"), -1, 1}, "error: number out of range for an unsigned 32-bit integer"},
        {{2024, Value("x"), 1}, "error: cannot convert string to an unsigned 32-bit integer"},
        {{2024, -2}, "error: number out of range for an unsigned 32-bit integer"},
        {{Value("20240315")}, "2024-03-15"},
        {{Value(" 2024-03-15 ")}, "2024-03-15"},
        {{Value("2024-03-15T23:30:00-05:00")}, "2024-03-15"},
        {{Value(20240315)}, "error: `20240315` isn't a date; use `YYYY-MM-DD`"},
        {{Value(2024), Value::none(), Value::none()}, "error: `2024` isn't a date; use `YYYY-MM-DD`"},
    };
    for (const Case& c : cases) EXPECT_EQ(shown(call(date_function, c.args)), c.expected);
    // The local date of an instant, which differs from its UTC date near midnight.
    EXPECT_EQ(shown(call(date_function, {datetime("2024-03-15 23:30:00+00:00")})), "2024-03-16");
    // The last text names a time that Paris skips: on 2024-03-31 the clocks go from 02:00 straight
    // to 03:00. The first is a form that `date()` accepts and `datetime()` doesn't.
    for (const char* text : {"20240315", "2024-03-15 later", "2024-03-31 02:30"}) {
        EXPECT_EQ(shown(call(datetime_function, {Value(text)})),
                  std::string("error: `") + text +
                      "` isn't a date and time; use `YYYY-MM-DD HH:MM:SS`, optionally with an offset");
    }
}

TEST(ValuesDates, DateAttributes) {
    const Value d = date("2024-03-15");
    struct Case {
        const char* path;
        const char* expected;
    };
    // `unix` is the day's start in Paris: midnight at +01:00 is 23:00 UTC on 14 March, hence
    // 1710457200, an hour less than UTC midnight. `add` is undefined here because it is a method,
    // and methods aren't found by attribute lookup.
    const Case cases[] = {
        {"year", "2024"},
        {"month", "3"},
        {"day", "15"},
        {"quarter", "1"},
        {"week", "11"},
        {"week_year", "2024"},
        {"weekday", "5"},
        {"day_of_year", "75"},
        {"days_in_month", "31"},
        {"prev_day", "2024-03-14"},
        {"next_day", "2024-03-16"},
        {"week_start", "2024-03-11"},
        {"week_end", "2024-03-17"},
        {"month_start", "2024-03-01"},
        {"month_end", "2024-03-31"},
        {"quarter_start", "2024-01-01"},
        {"quarter_end", "2024-03-31"},
        {"year_start", "2024-01-01"},
        {"year_end", "2024-12-31"},
        {"this_week", "2024-03-11/2024-03-17"},
        {"prev_week", "2024-03-04/2024-03-10"},
        {"next_month", "2024-04-01/2024-04-30"},
        {"prev_quarter", "2023-10-01/2023-12-31"},
        {"next_year", "2025-01-01/2025-12-31"},
        {"start", "2024-03-15 00:00:00"},
        {"end", "2024-03-15 23:59:59.999999"},
        {"start.offset", "+01:00"},
        {"unix", "1710457200"},
        {"unix_ms", "1710457200000"},
        {"date", "2024-03-15"},
        {"iso", "2024-03-15"},
        {"yyyymmdd", "20240315"},
        {"ddmmyyyy", "15032024"},
        {"yyyy", "2024"},
        {"mm", "03"},
        {"dd", "15"},
        {"add", "undefined"},
        {"nonsense", "undefined"},
        {"this_month.next.first_day", "2024-04-01"},
        {"this_year.prev", "2023-01-01/2023-12-31"},
        {"this_month.days", "31"},
        {"this_month.end", "2024-03-31 23:59:59.999999"},
        {"this_month.kind", "undefined"},
    };
    for (const Case& c : cases) EXPECT_EQ(attr_text(d, c.path), c.expected) << c.path;
    EXPECT_EQ(shown(method(d, "as_period", {Value(1)})), "2024-03-15/2024-03-15");
    // Two dates made separately are equal, so comparison goes by value and not by object.
    EXPECT_TRUE(jinja::equal(d, date("2024-03-15")));
    EXPECT_EQ(d.as_object()->enumerate().form, jinja::Enumeration::Form::not_enumerable);
    EXPECT_TRUE(d.as_object()->is_true());
    std::string debug;
    d.as_object()->debug_text(debug);
    // The debug text includes the calendar, so a change to `paris()` changes this string too.
    EXPECT_EQ(
        debug,
        "Date { d: 2024-03-15, cal: Calendar { tz: Europe/Paris, week_start: Monday, numbering: Iso } }");
    // At the end of the range the attributes that need a later day are absent.
    const Value last = *call(date_function, {262142, 12, 31});
    // `month_end` is absent as well, although 31 December is itself the end of its month.
    EXPECT_EQ(attr_text(last, "next_day"), "undefined");
    EXPECT_EQ(attr_text(last, "month_end"), "undefined");
}

TEST(ValuesDates, DateTimeAttributes) {
    const Value t = datetime("2024-01-15 10:00:00+00:00");
    EXPECT_EQ(attr_text(t, "hour"), "11");
    EXPECT_EQ(attr_text(t, "offset"), "+01:00");
    EXPECT_EQ(attr_text(t, "timezone"), "Europe/Paris");
    // `utc` gives the same instant in UTC, so the hour is 10 again where Paris shows 11.
    EXPECT_EQ(attr_text(datetime("2024-01-15T10:00:00Z"), "utc.hour"), "10");
    EXPECT_EQ(attr_text(datetime("2024-01-15T10:00:00Z"), "utc.timezone"), "UTC");
    const Value frac = datetime("2024-03-15 10:00:00.25");
    // A fraction is printed with six digits, and `unix_ms` keeps it as the final 250. Whole
    // seconds print no fraction.
    EXPECT_EQ(shown(frac), "2024-03-15 10:00:00.250000");
    EXPECT_EQ(attr_text(frac, "iso"), "2024-03-15T10:00:00.250000+01:00");
    EXPECT_EQ(attr_text(frac, "time"), "10:00:00.250000");
    EXPECT_EQ(attr_text(frac, "unix_ms"), "1710493200250");
    EXPECT_EQ(attr_text(datetime("2024-03-15 10:00"), "iso"), "2024-03-15T10:00:00+01:00");
    // 02:30 occurs twice on this night; the earlier one, still at +02:00, is chosen.
    EXPECT_EQ(attr_text(datetime("2024-10-27 02:30"), "offset"), "+02:00");
    // A bare date means local midnight, which on this day comes before the clock change and so has
    // +01:00.
    EXPECT_EQ(attr_text(datetime("2024-03-31"), "iso"), "2024-03-31T00:00:00+01:00");
}

TEST(ValuesDates, MethodsAndTheirErrors) {
    const Value d = date("2024-01-31");
    struct Case {
        Keywords kw;
        const char* expected;
    };
    // Months are added before days, and a day past the month's end is cut back: 31 January plus a
    // month is 29 February, and a day less is 28 February. Days first would give 30 January plus a
    // month, 29 February, so the case with -1 fixes the order. Huge amounts must give an error
    // instead of wrapping round. Amounts are converted first, then unknown keywords refused, then
    // the sums made, as the last two cases show.
    const Case cases[] = {
        {{{"months", 1}}, "2024-02-29"},
        {{{"months", 1}, {"days", 1}}, "2024-03-01"},
        {{{"months", 1}, {"days", -1}}, "2024-02-28"},
        {{{"years", 1}, {"months", -12}}, "2024-01-31"},
        {{{"weeks", 2}, {"days", -14}}, "2024-01-31"},
        {{{"days", Value::none()}}, "2024-01-31"},
        {{}, "2024-01-31"},
        {{{"months", 5'000'000'000}}, "error: date out of range"},
        {{{"years", INT64_MAX}}, "error: date out of range"},
        {{{"day", 1}}, "error: unknown keyword argument 'day'"},
        // An unknown keyword fails before the amounts are summed.
        {{{"years", INT64_MAX}, {"day", 1}}, "error: unknown keyword argument 'day'"},
        {{{"years", "x"}, {"day", 1}}, "error: cannot convert string to a 64-bit integer"},
    };
    for (const Case& c : cases) EXPECT_EQ(shown(method(d, "add", {}, c.kw)), c.expected);
    EXPECT_EQ(method(d, "add", {Value(1)}).error().kind, jinja::ErrorKind::too_many_arguments);
    EXPECT_EQ(shown(method(date("2024-03-15"), "format", {Value("%d.%m.%Y")})), "15.03.2024");
    // A date has no hour, so a time field in its format is an error.
    EXPECT_EQ(shown(method(d, "format", {Value("%H")})), "error: invalid date format string");
    EXPECT_EQ(method(d, "format", {}).error().kind, jinja::ErrorKind::missing_argument);
    // `prev_day` is an attribute, and calling it as a method fails.
    EXPECT_EQ(method(d, "prev_day", {}).error().kind, jinja::ErrorKind::unknown_method);

    const Value t = datetime("2024-03-30 12:00:00+01:00");
    // Hours count elapsed time while days keep the wall clock. The night between has a 23-hour
    // day, so 24 hours after 12:00 is 13:00 but one day after is 12:00. When the wall time is
    // skipped, as 02:30 is, it moves on to 03:30.
    EXPECT_EQ(attr_text(*method(t, "add", {}, {{"hours", 24}}), "iso"), "2024-03-31T13:00:00+02:00");
    EXPECT_EQ(attr_text(*method(t, "add", {}, {{"days", 1}}), "iso"), "2024-03-31T12:00:00+02:00");
    EXPECT_EQ(attr_text(*method(datetime("2024-03-30 02:30:00+01:00"), "add", {}, {{"days", 1}}), "iso"),
              "2024-03-31T03:30:00+02:00");
    EXPECT_EQ(shown(method(t, "add", {}, {{"seconds", INT64_MAX}})), "error: date out of range");
    EXPECT_EQ(shown(method(t, "add", {}, {{"weeks", INT64_MAX}, {"hour", 1}})),
              "error: unknown keyword argument 'hour'");
    EXPECT_EQ(shown(method(t, "format", {Value("%Y-%m-%d %H:%M %Z %z")})), "2024-03-30 12:00 CET +0100");

    // The instant stays the same: 10:00 at +01:00 is 09:00 UTC, which is 18:00 in Tokyo.
    const Value tokyo = *method(datetime("2024-01-15 10:00:00+01:00"), "tz", {Value("Asia/Tokyo")});
    EXPECT_EQ(attr_text(tokyo, "iso"), "2024-01-15T18:00:00+09:00");
    EXPECT_EQ(attr_text(tokyo, "timezone"), "Asia/Tokyo");
    // The date keeps the receiver's calendar, so its start lies in Paris.
    EXPECT_EQ(attr_text(tokyo, "date.start.offset"), "+01:00");
    EXPECT_EQ(shown(method(t, "tz", {Value("Mars/Olympus")})),
              "error: `Mars/Olympus` isn't a timezone; use an IANA name such as `UTC` or `Australia/Sydney`");
}

TEST(ValuesDates, PeriodFunctions) {
    // `as_of` takes the place of the current day passed in: from 15 March last month would be
    // February, from 1 January it is December of the year before.
    jinja::Arguments args({Value("last_month")}, {{"as_of", Value("2024-01-01")}});
    EXPECT_EQ(shown(period_function(paris(), *dates::make_day(2024, 3, 15), args)), "2023-12-01/2023-12-31");
    jinja::Arguments bad({Value("today")}, {{"as_off", Value("2024-01-01")}});
    EXPECT_EQ(shown(period_function(paris(), 0, bad)), "error: unknown keyword argument 'as_off'");
    // The instant falls at 00:30 on 16 March in Paris, so the month to date ends on the 16th, with
    // that day included.
    jinja::Arguments mtd({Value("mtd")}, {{"as_of", datetime("2024-03-15 23:30:00+00:00")}});
    EXPECT_EQ(shown(period_function(paris(), 0, mtd)), "2024-03-01/2024-03-16");
    EXPECT_EQ(shown(call(date_range_function, {Value("2024-03-02"), Value("2024-03-01")})),
              "error: date_range(2024-03-02, 2024-03-01): the end is before the start");
    EXPECT_EQ(shown(call(month_of_function, {2024, 2})), "2024-02-01/2024-02-29");
    EXPECT_EQ(shown(call(quarter_of_function, {2024, 5})),
              "error: quarter_of(2024, 5): the quarter must be 1 to 4");
    EXPECT_EQ(shown(call(year_of_function, {2024})), "2024-01-01/2024-12-31");
    // An ISO week belongs to its week year, so week 53 of 2020 runs into January 2021.
    EXPECT_EQ(shown(call(week_of_function, {2020, 53})), "2020-12-28/2021-01-03");
    EXPECT_EQ(call(month_of_function, {2024}).error().kind, jinja::ErrorKind::missing_argument);
}

}  // namespace
}  // namespace kiv
