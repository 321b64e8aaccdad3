/*
 * Builds stretches of whole days from a kind and a first day, from names such as "last_month", or
 * from year, quarter, month and week numbers. Most routes find a first day and leave the last one
 * to make_period; spans with two known ends go through days_period and count as Days. Shifting
 * moves the first day and builds the period anew, so its length follows the calendar. Inside, an
 * empty optional stands for a day out of range, and the public functions that return a Result turn
 * it into a message.
 */
#include "kiv-core/src/dates/period.h"

#include <fmt/format.h>

#include "kiv-core/src/dates/pattern.h"

namespace kiv::dates {

namespace {

// The period from a month's first day to the last day of the month `months` - 1 later.
std::optional<Period> month_based(PeriodKind kind, std::int64_t months, Day first) {
    const Ymd ymd = civil_from_days(first);
    // Months are counted in one running number, which carries over the year's end: a quarter from
    // 2024-11-01 gives 2024 * 12 + 10 + 2 = 24300, that is year 2025 and month 1.
    const std::int64_t index = ymd.year * 12 + (ymd.month - 1) + (months - 1);
    // Plain division rounds toward zero, which would be wrong before year 0. Index -1 gives -((1 +
    // 11) / 12) = -1, and the month then comes out as -1 + 12 + 1 = 12.
    const std::int64_t year = index >= 0 ? index / 12 : -((-index + 11) / 12);
    const auto month = static_cast<unsigned>(index - year * 12 + 1);
    const Day last = days_from_civil(year, month, days_in_month(year, month));
    if (!in_range(first) || !in_range(last)) return std::nullopt;
    return Period{kind, 1, first, last};
}

base::Result<Period> in_range_or_fail(std::optional<Period> period) {
    if (!period) return base::fail("date out of range");
    return *period;
}

constexpr std::string_view period_names =
    "today, yesterday, this_week, last_week, this_month, last_month, mtd, this_quarter, "
    "last_quarter, qtd, this_year, last_year, ytd, last_n_days, last_n_months";

}  // namespace

// `n` matters only for Days; the other kinds store 1. For Month, Quarter and Year, `first` should
// be the first of a month, since the last day is a month's end whatever day is passed.
std::optional<Period> make_period(PeriodKind kind, std::int64_t n, Day first) {
    switch (kind) {
        case PeriodKind::Day:
            return Period{kind, 1, first, first};
        case PeriodKind::Week: {
            const auto last = add_days(first, 6);
            if (!last) return std::nullopt;
            return Period{kind, 1, first, *last};
        }
        case PeriodKind::Month:
            return month_based(kind, 1, first);
        case PeriodKind::Quarter:
            return month_based(kind, 3, first);
        case PeriodKind::Year:
            return month_based(kind, 12, first);
        case PeriodKind::Days: {
            // Both ends count, so seven days from the 1st end on the 7th.
            const auto last = add_days(first, n - 1);
            if (!last) return std::nullopt;
            return Period{kind, n, first, *last};
        }
    }
    return std::nullopt;
}

// Both ends count, hence the added 1: March 1 to March 31 is 31 days. The order of the days isn't
// checked here; date_range does that for its callers.
Period days_period(Day first, Day last) { return Period{PeriodKind::Days, last - first + 1, first, last}; }

std::optional<Period> shift_period(const Period& period, bool forward) {
    const std::int64_t sign = forward ? 1 : -1;
    std::optional<Day> first;
    switch (period.kind) {
        case PeriodKind::Day:
            first = add_days(period.first, sign);
            break;
        case PeriodKind::Week:
            first = add_days(period.first, 7 * sign);
            break;
        case PeriodKind::Month:
            first = add_months(period.first, sign);
            break;
        case PeriodKind::Quarter:
            first = add_months(period.first, 3 * sign);
            break;
        case PeriodKind::Year:
            first = add_months(period.first, 12 * sign);
            break;
        case PeriodKind::Days:
            // A step is the period's own length, so neighbours touch without overlapping: the 1st
            // to the 7th moves on to the 8th to the 14th.
            first = add_days(period.first, period.n * sign);
            break;
    }
    if (!first) return std::nullopt;
    // The last day is worked out again, not shifted, because lengths differ: March ends on the
    // 31st, April on the 30th.
    return make_period(period.kind, period.n, *first);
}

std::string period_text(const Period& period) {
    return date_text(period.first) + "/" + date_text(period.last);
}

std::string_view period_kind_name(PeriodKind kind) {
    // The order must match PeriodKind, whose value is used as the index without a check.
    static constexpr std::string_view names[] = {"Day", "Week", "Month", "Quarter", "Year", "Days"};
    return names[static_cast<int>(kind)];
}

base::Result<Day> date_from_ymd(std::int64_t year, std::int64_t month, std::int64_t day) {
    if (auto d = make_day(year, month, day)) return *d;
    return base::fail(fmt::format("{}-{:02}-{:02} isn't a date", year, month, day));
}

base::Result<Period> named_period(std::string_view name, Day reference, std::optional<std::int64_t> n,
                                  const Calendar& cal) {
    const Day a = reference;
    // Finds the start of the reference day's week under the calendar's setting, then moves by
    // whole weeks.
    const auto week = [&](std::int64_t offset_weeks) -> std::optional<Period> {
        auto w = week_start_date(a, cal.week_start);
        if (w) w = add_days(*w, 7 * offset_weeks);
        if (!w) return std::nullopt;
        return make_period(PeriodKind::Week, 1, *w);
    };
    // The step is in months for every kind, which is why last_quarter passes -3 and last_year -12.
    const auto months = [&](PeriodKind kind, Day start, std::int64_t step) -> std::optional<Period> {
        const auto first = add_months(start, step);
        if (!first) return std::nullopt;
        return make_period(kind, 1, *first);
    };
    // Runs up to and including the reference day. The result is of kind Days, so shifting it moves
    // by its length: month to date on 2024-03-10 has 10 days, and one step back is February 20 to
    // 29.
    const auto to_date = [&](Day first) { return days_period(first, a); };
    if (name == "today") return Period{PeriodKind::Day, 1, a, a};
    if (name == "yesterday") {
        const auto d = add_days(a, -1);
        if (!d) return base::fail("date out of range");
        return Period{PeriodKind::Day, 1, *d, *d};
    }
    if (name == "this_week") return in_range_or_fail(week(0));
    if (name == "last_week") return in_range_or_fail(week(-1));
    if (name == "this_month") return in_range_or_fail(months(PeriodKind::Month, month_start(a), 0));
    if (name == "last_month") return in_range_or_fail(months(PeriodKind::Month, month_start(a), -1));
    if (name == "mtd") return to_date(month_start(a));
    if (name == "this_quarter") return in_range_or_fail(months(PeriodKind::Quarter, quarter_start(a), 0));
    if (name == "last_quarter") return in_range_or_fail(months(PeriodKind::Quarter, quarter_start(a), -3));
    if (name == "qtd") return to_date(quarter_start(a));
    if (name == "this_year") return in_range_or_fail(months(PeriodKind::Year, year_start(a), 0));
    if (name == "last_year") return in_range_or_fail(months(PeriodKind::Year, year_start(a), -12));
    if (name == "ytd") return to_date(year_start(a));
    if (name == "last_n_days" || name == "last_n_months") {
        // `n` is checked for these two names only; the others ignore it.
        if (!n || *n < 1) {
            return base::fail(
                fmt::format("period('{}') needs a positive `n`, e.g. period('{}', n=7)", name, name));
        }
        if (name == "last_n_days") {
            // The reference day itself is left out: with n = 7 on 2024-03-10 the period is March 3
            // to March 9.
            const auto first = add_days(a, -*n);
            const auto last = add_days(a, -1);
            if (!first || !last) return base::fail("date out of range");
            return days_period(*first, *last);
        }
        // Covers whole months before the current one: with n = 2 on 2024-03-10 it runs from
        // January 1 to February 29, again as a Days period.
        const auto first = add_months(month_start(a), -*n);
        if (!first) return base::fail("date out of range");
        return days_period(*first, month_start(a) - 1);
    }
    return base::fail(fmt::format("period('{}'): unknown period; use one of {}", name, period_names));
}

base::Result<Period> date_range(Day start, Day end) {
    // Equal days are fine and give a period of one day.
    if (end < start) {
        return base::fail(
            fmt::format("date_range({}, {}): the end is before the start", date_text(start), date_text(end)));
    }
    return days_period(start, end);
}

base::Result<Period> month_of(std::int64_t year, std::int64_t month) {
    // The month isn't checked separately: 13 fails as a date, with "2024-13-01 isn't a date" as
    // the message.
    const auto first = date_from_ymd(year, month, 1);
    if (!first) return std::unexpected(first.error());
    return in_range_or_fail(make_period(PeriodKind::Month, 1, *first));
}

base::Result<Period> quarter_of(std::int64_t year, std::int64_t quarter) {
    // Checked first, so that the message names the quarter and not a month computed from it.
    if (quarter < 1 || quarter > 4) {
        return base::fail(fmt::format("quarter_of({}, {}): the quarter must be 1 to 4", year, quarter));
    }
    // Quarters 1 to 4 start in months 1, 4, 7 and 10.
    const auto first = date_from_ymd(year, 3 * quarter - 2, 1);
    if (!first) return std::unexpected(first.error());
    return in_range_or_fail(make_period(PeriodKind::Quarter, 1, *first));
}

base::Result<Period> year_of(std::int64_t year) {
    const auto first = date_from_ymd(year, 1, 1);
    if (!first) return std::unexpected(first.error());
    return in_range_or_fail(make_period(PeriodKind::Year, 1, *first));
}

base::Result<Period> week_of(std::int64_t year, std::int64_t week, const Calendar& cal) {
    const auto no_week = [&] {
        return base::fail(fmt::format("week_of({}, {}): there's no week {} in {}", year, week, week, year));
    };
    std::optional<Day> first;
    if (cal.numbering == WeekNumbering::Us) {
        const auto jan1 = make_day(year, 1, 1);
        if (!jan1 || week < 1) return no_week();
        // Week 1 is the week that holds January 1, so its first day may lie in the year before.
        auto start = week_start_date(*jan1, cal.week_start);
        if (start) first = add_days(*start, 7 * (week - 1));
        // A week counts as long as it starts no later than this year. With weeks from Sunday, week
        // 53 of 2024 starts on December 29 and is accepted, while week 54 would start on
        // 2025-01-05 and is refused.
        if (!first || civil_from_days(*first).year > year) return no_week();
    } else {
        first = iso_week_monday(year, week);
        // Keeps the numbering by Mondays but starts each week on the Sunday before: week 1 of 2024
        // begins on 2023-12-31 instead of January 1.
        if (first && cal.week_start == WeekStart::Sunday) first = add_days(*first, -1);
    }
    if (!first) return no_week();
    const auto period = make_period(PeriodKind::Week, 1, *first);
    // A week whose last day is out of range is reported as missing too.
    if (!period) return no_week();
    return *period;
}

}  // namespace kiv::dates
