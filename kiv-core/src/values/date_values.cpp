/*
 * Defines how date, datetime and period values behave in templates: their attributes, their
 * methods, their text, and how other values are read as dates. Each value carries the calendar
 * along and hands it to the values derived from it, so chains such as a date's month and then that
 * period's start keep the same week rules and zone. Attributes that can't be computed give
 * nothing, while methods fail with an error. Datetimes store an instant plus a zone and work out
 * the local fields on demand. `parse_date_text` and `parse_datetime_text` are the way back from
 * template values to plain days and instants.
 */
#include "kiv-core/src/values/date_values.h"

#include <fmt/format.h>

#include "kiv-core/src/dates/parse.h"
#include "kiv-core/src/dates/pattern.h"
#include "kiv-core/src/values/errors.h"
#include "lib/jinja/state.h"

namespace kiv {

namespace {

using jinja::ErrorKind;
using jinja::Value;

// Also tests the range, since a day reached by arithmetic may lie outside the supported dates. The
// attribute is then missing instead of holding a day that can't be shown.
std::optional<Value> day_or_none(std::optional<dates::Day> d, const dates::Calendar& cal) {
    if (!d || !dates::in_range(*d)) return std::nullopt;
    return date_value(*d, cal);
}

std::optional<Value> period_or_none(std::optional<dates::Period> p, const dates::Calendar& cal) {
    if (!p) return std::nullopt;
    return period_value(*p, cal);
}

std::optional<Value> instant_or_none(std::optional<dates::Instant> t, const dates::Calendar& cal) {
    if (!t) return std::nullopt;
    return datetime_value(*t, cal);
}

// Used inside error messages only: a value that can't be turned into text leaves an empty place
// there, so the real error still gets out.
std::string printed(const Value& value) { return jinja::text_of(value).value_or(std::string()); }

// A keyword amount: none or undefined count as not given.
jinja::Result<std::int64_t> amount(jinja::Arguments& args, std::string_view name) {
    auto v = args.take(name);
    if (!v || v->is_none() || v->is_undefined()) return 0;
    return jinja::to_i64(*v);
}

// The amounts as the template gave them, not yet combined. Negative ones move backwards.
struct Amounts {
    std::int64_t years = 0;
    std::int64_t months = 0;
    std::int64_t weeks = 0;
    std::int64_t days = 0;
};

// Reads the four calendar amounts; summing them waits until no unknown keyword is left.
jinja::Result<Amounts> calendar_amounts(jinja::Arguments& args) {
    Amounts read;
    // Pairs each keyword with a pointer into `read`, so the loop fills the fields directly. With
    // several bad amounts, the first in this order is reported.
    for (auto [field, key] : {std::pair{&read.years, "years"},
                              {&read.months, "months"},
                              {&read.weeks, "weeks"},
                              {&read.days, "days"}}) {
        auto v = amount(args, key);
        if (!v) return std::unexpected(v.error());
        *field = *v;
    }
    return read;
}

// The two units that can't be turned into each other, as months differ in length. Years and weeks
// fold into them exactly.
struct CalendarShift {
    std::int64_t months = 0;
    std::int64_t days = 0;
};

// months + 12 x years and days + 7 x weeks, exactly: a sum beyond 64 bits is out of range.
jinja::Result<CalendarShift> calendar_shift(const Amounts& a) {
    // The 128-bit type holds the largest possible product and sum, so the range test sees the true
    // value and not a wrapped one. `years=1, months=-2` gives 10 months, and `weeks=1, days=3`
    // gives 10 days.
    const __int128 month_count = static_cast<__int128>(a.months) + static_cast<__int128>(a.years) * 12;
    const __int128 day_count = static_cast<__int128>(a.days) + static_cast<__int128>(a.weeks) * 7;
    if (month_count > INT64_MAX || month_count < INT64_MIN || day_count > INT64_MAX ||
        day_count < INT64_MIN) {
        return invalid_operation("date out of range");
    }
    return CalendarShift{static_cast<std::int64_t>(month_count), static_cast<std::int64_t>(day_count)};
}

// For methods with exactly one positional argument; keywords are refused before the text is
// converted.
jinja::Result<std::string> single_text(jinja::Arguments& args, std::string_view method) {
    if (auto ok = args.check_count(1, 1, method); !ok) return std::unexpected(ok.error());
    if (auto ok = args.check_keywords_used(); !ok) return std::unexpected(ok.error());
    return jinja::to_text(args[0]);
}

}  // namespace

Value date_value(dates::Day d, const dates::Calendar& cal) {
    return Value(std::shared_ptr<const jinja::Object>(std::make_shared<const DateValue>(d, cal)));
}

// Shows the instant in the calendar's zone. Code that needs another zone builds the
// `DateTimeValue` itself.
Value datetime_value(dates::Instant t, const dates::Calendar& cal) {
    return Value(std::shared_ptr<const jinja::Object>(std::make_shared<const DateTimeValue>(t, cal.tz, cal)));
}

Value period_value(const dates::Period& period, const dates::Calendar& cal) {
    return Value(std::shared_ptr<const jinja::Object>(std::make_shared<const PeriodValue>(period, cal)));
}

// --- Date -------------------------------------------------------------------------------------

std::optional<Value> DateValue::get_value(const Value& key) const {
    // Attributes are looked up by name, so a numeric key finds nothing.
    if (!key.is_string()) return std::nullopt;
    return attribute(key.as_string());
}

// Finds an attribute by comparing names in turn. Nothing comes back both for an unknown name and
// for a result that can't be computed, such as a neighbouring day beyond the supported range, and
// the caller can't tell these apart.
std::optional<Value> DateValue::attribute(std::string_view name) const {
    using namespace dates;
    const Ymd ymd = civil_from_days(d_);
    const auto pattern = [&](std::string_view p) {
        // The result is used without a check, so this helper is only for the fixed patterns in
        // this function. Patterns written by a template go through the `format` method, which
        // tests for failure.
        return Value(*format_with_pattern(PatternFields{d_, {}, {}, {}, {}}, p));
    };
    // Goes to the start of this date's week and then moves by whole weeks. With weeks that start
    // on Monday, Wednesday 15 May 2024 leads to 13 May, and an offset of -1 to the week that
    // starts on 6 May.
    const auto week = [&](std::int64_t offset) -> std::optional<Value> {
        auto w = week_start_date(d_, cal_.week_start);
        if (w) w = add_days(*w, 7 * offset);
        if (!w) return std::nullopt;
        return period_or_none(make_period(PeriodKind::Week, 1, *w), cal_);
    };
    // `start` must be the first day of the month, quarter or year, and `step` counts months
    // whatever the kind. For the previous quarter of 15 May 2024, the start is 1 April and a step
    // of -3 gives 1 January. As every month has a first day, the step lands on a real date.
    const auto months = [&](PeriodKind kind, Day start, std::int64_t step) -> std::optional<Value> {
        const auto first = add_months(start, step);
        if (!first) return std::nullopt;
        return period_or_none(make_period(kind, 1, *first), cal_);
    };
    if (name == "year") return Value(ymd.year);
    if (name == "month") return Value(ymd.month);
    if (name == "day") return Value(ymd.day);
    // Integer division groups the months by three: May gives 4 / 3 + 1 = 2 and December 11 / 3 + 1
    // = 4.
    if (name == "quarter") return Value((ymd.month - 1) / 3 + 1);
    // The year a week belongs to can differ from the year of the date, so a week number should be
    // shown with `week_year`. Under ISO 8601 rules, 30 December 2024 lies in week 1 of 2025.
    if (name == "week" || name == "week_year") {
        const auto w = week_number(d_, cal_);
        if (!w) return std::nullopt;
        return name == "week" ? Value(w->week) : Value(w->week_year);
    }
    if (name == "weekday") return Value(weekday(d_));
    if (name == "day_of_year") return Value(day_of_year(d_));
    if (name == "days_in_month") return Value(static_cast<std::int64_t>(days_in_month(ymd.year, ymd.month)));
    if (name == "prev_day") return day_or_none(add_days(d_, -1), cal_);
    if (name == "next_day") return day_or_none(add_days(d_, 1), cal_);
    if (name == "week_start") return day_or_none(week_start_date(d_, cal_.week_start), cal_);
    if (name == "week_end") {
        auto w = week_start_date(d_, cal_.week_start);
        return day_or_none(w ? add_days(*w, 6) : std::nullopt, cal_);
    }
    if (name == "month_start") return date_value(month_start(d_), cal_);
    if (name == "month_end") {
        // The last day is found as the day before the next month's first, which needs no table of
        // month lengths: for February 2024 that is 1 March minus one day, the 29th. The end of the
        // quarter works the same way with three months.
        const auto next = add_months(month_start(d_), 1);
        return day_or_none(next ? std::optional<Day>(*next - 1) : std::nullopt, cal_);
    }
    if (name == "quarter_start") return date_value(quarter_start(d_), cal_);
    if (name == "quarter_end") {
        const auto next = add_months(quarter_start(d_), 3);
        return day_or_none(next ? std::optional<Day>(*next - 1) : std::nullopt, cal_);
    }
    if (name == "year_start") return date_value(year_start(d_), cal_);
    if (name == "year_end") return date_value(days_from_civil(ymd.year, 12, 31), cal_);
    if (name == "this_week") return week(0);
    if (name == "prev_week") return week(-1);
    if (name == "next_week") return week(1);
    if (name == "this_month") return months(PeriodKind::Month, month_start(d_), 0);
    if (name == "prev_month") return months(PeriodKind::Month, month_start(d_), -1);
    if (name == "next_month") return months(PeriodKind::Month, month_start(d_), 1);
    if (name == "this_quarter") return months(PeriodKind::Quarter, quarter_start(d_), 0);
    if (name == "prev_quarter") return months(PeriodKind::Quarter, quarter_start(d_), -3);
    if (name == "next_quarter") return months(PeriodKind::Quarter, quarter_start(d_), 3);
    if (name == "this_year") return months(PeriodKind::Year, year_start(d_), 0);
    if (name == "prev_year") return months(PeriodKind::Year, year_start(d_), -12);
    if (name == "next_year") return months(PeriodKind::Year, year_start(d_), 12);
    if (name == "start") return instant_or_none(start_of_day(d_, cal_.tz), cal_);
    if (name == "end") return instant_or_none(end_of_day(d_, cal_.tz), cal_);
    // A date has no time of its own, so its timestamp is that of the start of the day in the
    // calendar's zone, and the same date gives different numbers in different zones.
    if (name == "unix" || name == "unix_ms") {
        const auto t = start_of_day(d_, cal_.tz);
        if (!t) return std::nullopt;
        // The cast comes before the multiplication, so the product is formed in the engine's
        // integer type. The division drops what is below a millisecond: 5 seconds and 250,900,000
        // nanoseconds give 5250.
        return name == "unix" ? Value(t->seconds)
                              : Value(static_cast<jinja::Int>(t->seconds) * 1000 + t->nanos / 1000000);
    }
    if (name == "date") return date_value(d_, cal_);
    if (name == "iso") return pattern("%Y-%m-%d");
    if (name == "yyyymmdd") return pattern("%Y%m%d");
    if (name == "ddmmyyyy") return pattern("%d%m%Y");
    if (name == "yyyy") return pattern("%Y");
    if (name == "mm") return pattern("%m");
    if (name == "dd") return pattern("%d");
    return std::nullopt;
}

jinja::Result<Value> DateValue::call_method(jinja::State&, std::string_view name,
                                            jinja::Arguments& args) const {
    // Takes its amounts as keywords only. Unknown keywords are reported before the amounts are
    // added up, so a misspelled name isn't hidden behind a range error.
    if (name == "add") {
        if (auto ok = args.check_count(0, 0, "add"); !ok) return std::unexpected(ok.error());
        auto amounts = calendar_amounts(args);
        if (!amounts) return std::unexpected(amounts.error());
        if (auto ok = args.check_keywords_used(); !ok) return std::unexpected(ok.error());
        auto shift = calendar_shift(*amounts);
        if (!shift) return std::unexpected(shift.error());
        // Months come before days, and the order changes the result: 15 January 2024 plus one
        // month and 20 days goes over 15 February to 6 March, while days first would lead over 4
        // February to 4 March.
        auto moved = dates::add_months(d_, shift->months);
        if (moved) moved = dates::add_days(*moved, shift->days);
        if (!moved) return invalid_operation("date out of range");
        return date_value(*moved, cal_);
    }
    if (name == "format") {
        auto pattern = single_text(args, "format");
        if (!pattern) return std::unexpected(pattern.error());
        // The time, offset and zone fields stay empty for a plain date. The pattern comes from the
        // template, so a failure here is an ordinary error.
        auto text = dates::format_with_pattern(dates::PatternFields{d_, {}, {}, {}, {}}, *pattern);
        if (!text) return invalid_operation("invalid date format string");
        return Value(std::move(*text));
    }
    if (name == "as_period") {
        args.take_all();
        // A period of one day has the same first and last day, since both ends belong to it.
        return period_value(dates::Period{dates::PeriodKind::Day, 1, d_, d_}, cal_);
    }
    return jinja::fail(ErrorKind::unknown_method);
}

jinja::Result<void> DateValue::render(std::string& out) const {
    out += dates::date_text(d_);
    return {};
}

void DateValue::debug_text(std::string& out) const {
    out += fmt::format("Date {{ d: {}, cal: {} }}", dates::date_text(d_), dates::calendar_debug_text(cal_));
}

// --- DateTime ---------------------------------------------------------------------------------

std::optional<Value> DateTimeValue::get_value(const Value& key) const {
    if (!key.is_string()) return std::nullopt;
    return attribute(key.as_string());
}

std::optional<Value> DateTimeValue::attribute(std::string_view name) const {
    // The calendar and clock fields are taken from the instant as seen in this value's zone. The
    // `unix` attributes use the stored instant and so don't depend on the zone.
    const dates::LocalDateTime l = local();
    const dates::Ymd ymd = dates::civil_from_days(l.day);
    if (name == "date") return day_or_none(l.day, cal_);
    if (name == "time") return Value(dates::clock_text(l.time));
    if (name == "year") return Value(ymd.year);
    if (name == "month") return Value(ymd.month);
    if (name == "day") return Value(ymd.day);
    if (name == "hour") return Value(l.time.hour);
    if (name == "minute") return Value(l.time.minute);
    if (name == "second") return Value(l.time.second);
    if (name == "unix") return Value(t_.seconds);
    if (name == "unix_ms") return Value(static_cast<jinja::Int>(t_.seconds) * 1000 + t_.nanos / 1000000);
    if (name == "offset") return Value(dates::offset_text(l.offset));
    if (name == "timezone") return Value(zone_.name);
    // Changes the zone and leaves the instant alone: the hour and perhaps the date differ, while
    // `unix` stays the same.
    if (name == "utc") {
        return Value(std::shared_ptr<const jinja::Object>(
            std::make_shared<const DateTimeValue>(t_, dates::utc_zone(), cal_)));
    }
    if (name == "iso") return Value(dates::iso_text(l));
    return std::nullopt;
}

jinja::Result<Value> DateTimeValue::call_method(jinja::State&, std::string_view name,
                                                jinja::Arguments& args) const {
    // Keeps the calendar as it is, even when the zone shown is not the calendar's own.
    const auto shown = [&](dates::Instant t, const dates::Zone& zone) {
        return Value(
            std::shared_ptr<const jinja::Object>(std::make_shared<const DateTimeValue>(t, zone, cal_)));
    };
    if (name == "add") {
        if (auto ok = args.check_count(0, 0, "add"); !ok) return std::unexpected(ok.error());
        auto amounts = calendar_amounts(args);
        if (!amounts) return std::unexpected(amounts.error());
        // Hours, minutes and seconds go straight into the shift. The calendar amounts wait until
        // unknown keywords are ruled out, because combining them can fail with a range error.
        dates::Shift shift;
        for (auto [field, key] :
             {std::pair{&shift.hours, "hours"}, {&shift.minutes, "minutes"}, {&shift.seconds, "seconds"}}) {
            auto v = amount(args, key);
            if (!v) return std::unexpected(v.error());
            *field = *v;
        }
        if (auto ok = args.check_keywords_used(); !ok) return std::unexpected(ok.error());
        auto calendar = calendar_shift(*amounts);
        if (!calendar) return std::unexpected(calendar.error());
        shift.months = calendar->months;
        shift.days = calendar->days;
        // The zone goes along because months and days are steps on the local calendar, which the
        // instant alone doesn't tell.
        const auto moved = dates::shift_instant(t_, zone_, shift);
        if (!moved) return invalid_operation("date out of range");
        return shown(*moved, zone_);
    }
    if (name == "format") {
        auto pattern = single_text(args, "format");
        if (!pattern) return std::unexpected(pattern.error());
        const dates::LocalDateTime l = local();
        // All fields are filled here, unlike for a date, so patterns can use the time, the offset,
        // the zone abbreviation and the timestamp.
        auto text = dates::format_with_pattern(
            dates::PatternFields{l.day, l.time, l.offset, l.abbreviation, t_.seconds}, *pattern);
        if (!text) return invalid_operation("invalid date format string");
        return Value(std::move(*text));
    }
    // Shows the same instant in the named zone; nothing is shifted. The message for an unknown
    // name comes from `parse_timezone`.
    if (name == "tz") {
        auto zone_name = single_text(args, "tz");
        if (!zone_name) return std::unexpected(zone_name.error());
        auto zone = dates::parse_timezone(*zone_name);
        if (!zone) return invalid_operation(zone.error().message);
        return shown(t_, *zone);
    }
    return jinja::fail(ErrorKind::unknown_method);
}

jinja::Result<void> DateTimeValue::render(std::string& out) const {
    out += dates::local_text(local());
    return {};
}

void DateTimeValue::debug_text(std::string& out) const {
    out += fmt::format("DateTime {{ t: {} {}, cal: {} }}", dates::iso_text(local()), zone_.name,
                       dates::calendar_debug_text(cal_));
}

// --- Period -----------------------------------------------------------------------------------

std::optional<Value> PeriodValue::get_value(const Value& key) const {
    if (!key.is_string()) return std::nullopt;
    const std::string& name = key.as_string();
    if (name == "first_day") return date_value(period_.first, cal_);
    if (name == "last_day") return date_value(period_.last, cal_);
    // Both ends belong to the period, hence the added one: 1 to 31 January gives 30 + 1 = 31.
    if (name == "days") return Value(period_.last - period_.first + 1);
    // The days become instants in the calendar's zone: `start` is the beginning of the first day,
    // `end` the end of the last.
    if (name == "start") return instant_or_none(dates::start_of_day(period_.first, cal_.tz), cal_);
    if (name == "end") return instant_or_none(dates::end_of_day(period_.last, cal_.tz), cal_);
    // `shift_period` gets the whole period, its kind included, and not just the two days. If it
    // finds no neighbour, the attribute is missing.
    if (name == "next") return period_or_none(dates::shift_period(period_, true), cal_);
    if (name == "prev") return period_or_none(dates::shift_period(period_, false), cal_);
    return std::nullopt;
}

jinja::Result<void> PeriodValue::render(std::string& out) const {
    out += dates::period_text(period_);
    return {};
}

void PeriodValue::debug_text(std::string& out) const {
    std::string kind(dates::period_kind_name(period_.kind));
    // This kind alone needs its count to be told apart, so a length of 7 adds `(7)` to the name.
    if (period_.kind == dates::PeriodKind::Days) kind += fmt::format("({})", period_.n);
    out += fmt::format("Period {{ kind: {}, first: {}, last: {}, cal: {} }}", kind,
                       dates::date_text(period_.first), dates::date_text(period_.last),
                       dates::calendar_debug_text(cal_));
}

// --- Reading values ---------------------------------------------------------------------------

jinja::Result<dates::Day> parse_date_text(const Value& value) {
    if (const auto* date = value.object_as<DateValue>()) return date->day();
    // Takes the day on the datetime's own clock: 23:00 UTC on the 1st counts as the 2nd for a
    // value shown at +02:00.
    if (const auto* datetime = value.object_as<DateTimeValue>()) return datetime->local().day;
    if (value.is_string()) {
        if (auto d = dates::parse_date_string(value.as_string())) return *d;
    }
    // Numbers end up here too, so a bare 20240501 isn't read as a date.
    return invalid_operation(fmt::format("`{}` isn't a date; use `YYYY-MM-DD`", printed(value)));
}

// Returns the zone together with the instant, because the right one depends on the input: an
// existing datetime keeps its own and ignores `zone`, while dates and strings take the one passed
// in.
jinja::Result<ShownInstant> parse_datetime_text(const Value& value, const dates::Zone& zone) {
    if (const auto* datetime = value.object_as<DateTimeValue>())
        return ShownInstant{datetime->instant(), datetime->zone()};
    const auto fail_text = [&] {
        return invalid_operation(
            fmt::format("`{}` isn't a date and time; use `YYYY-MM-DD HH:MM:SS`, optionally with an offset",
                        printed(value)));
    };
    if (const auto* date = value.object_as<DateValue>()) {
        // A date stands for the start of its day in `zone`. If no such instant can be given, the
        // error is the same as for unreadable text.
        const auto t = dates::start_of_day(date->day(), zone);
        if (!t) return fail_text();
        return ShownInstant{*t, zone};
    }
    if (value.is_string()) {
        // The parsed instant is shown in `zone` even if the text names an offset: 10:00 at +02:00
        // read with UTC as the zone is shown as 08:00.
        if (auto t = dates::parse_datetime_string(value.as_string(), zone)) return ShownInstant{*t, zone};
    }
    return fail_text();
}

}  // namespace kiv
