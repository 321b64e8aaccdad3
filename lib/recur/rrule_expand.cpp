// Expanding a recurrence period by period: each period (a year, month, week, day, hour, minute
// or second, every INTERVAL of them from DTSTART's) yields its days, each day its times of day,
// BYSETPOS picks from that set, and then DTSTART, UNTIL, COUNT and the bounds apply in order.
#include <algorithm>
#include <bitset>

#include "lib/recur/rrule.h"

namespace recur {

namespace {

using Wide = __int128;

// Relies on Frequency being declared from the shortest unit to the longest, as the comparisons in
// make_plan do too.
bool is_coarse(Frequency f) { return f >= Frequency::Daily; }

// A set of numbers from 1 to N, each counted from the start or, negative, from the end.
template <std::size_t N>
struct SignedSet {
    std::bitset<N + 1> from_start;
    // Bit k stands for -k. In a month of 30 days, day 30 is looked up at bit 1 and day 28 at bit
    // 3.
    std::bitset<N + 1> from_end;
    // Tells a part that was given from one that was absent; day_passes skips the test for an
    // absent one.
    bool any = false;

    // `n` must lie within -N to N, as std::bitset::set throws on a position outside the set. A 0
    // sets no bit but still marks the part as given.
    void add(int n) {
        any = true;
        if (n > 0) from_start.set(static_cast<std::size_t>(n));
        if (n < 0) from_end.set(static_cast<std::size_t>(-n));
    }
    // Whether position `n` (from 1) of `length` is in the set.
    bool holds(unsigned n, unsigned length) const { return from_start[n] || from_end[length - n + 1]; }
};

// The rule with DTSTART's defaults filled in, in the shape the loops ask about.
struct Plan {
    Frequency frequency = Frequency::Daily;
    std::uint64_t interval = 1;
    LocalSeconds start = 0;
    std::optional<LocalSeconds> until;
    std::optional<std::uint64_t> count;
    unsigned week_start = 0;

    bool by_month = false;
    std::bitset<13> months;
    SignedSet<31> month_days;
    SignedSet<366> year_days;
    SignedSet<53> week_numbers;
    // True when weekdays of either kind are present; a day then passes by its plain weekday or by
    // one of the ordinals.
    bool by_weekday = false;
    std::bitset<7> plain_weekdays;
    std::vector<WeekdayRule> ordinal_weekdays;
    // Whether an ordinal such as `2MO` counts Mondays within the month or within the year.
    bool ordinals_in_month = false;

    // For units finer than the frequency these expand each period; for the others they limit.
    std::bitset<24> hours;
    std::bitset<60> minutes;
    std::bitset<60> seconds;
    // The period's times as offsets from its base (a day, hour, minute or second), ascending.
    std::vector<std::int64_t> offsets;
    // Positions in a period's set, from 1, or negative from its end; they may be unsorted and name
    // the same element twice.
    std::vector<int> set_positions;
};

// An absent part takes DTSTART's value when it expands the period and allows everything when it
// only limits. A part that was given but has no value below N leaves the set empty: BYSECOND=60
// with a DAILY rule yields no offsets, and so no occurrences.
template <std::size_t N>
std::bitset<N> bits_of(const std::vector<int>& values, int fallback, bool expands) {
    std::bitset<N> bits;
    if (values.empty()) {
        if (expands) {
            bits.set(static_cast<std::size_t>(fallback));
        } else {
            bits.set();
        }
        return bits;
    }
    // A leap second (60) never falls in a calendar of 86,400-second days.
    for (int v : values) {
        if (v >= 0 && static_cast<std::size_t>(v) < N) bits.set(static_cast<std::size_t>(v));
    }
    return bits;
}

Plan make_plan(const Recurrence& recurrence) {
    const RecurrenceRule& rule = recurrence.rule;
    const DateTime start = date_time_of(recurrence.start);
    Plan plan;
    plan.frequency = rule.frequency;
    plan.interval = rule.interval;
    plan.start = recurrence.start;
    plan.until = rule.until;
    plan.count = rule.count;
    plan.week_start = rule.week_start;
    plan.set_positions = rule.set_positions;

    // Copies, so that the defaults taken from DTSTART can be added without changing the caller's
    // rule.
    std::vector<int> months = rule.months;
    std::vector<int> month_days = rule.month_days;
    std::vector<WeekdayRule> weekdays = rule.weekdays;
    const bool no_day_parts =
        rule.week_numbers.empty() && rule.year_days.empty() && month_days.empty() && weekdays.empty();
    // A YEARLY rule with no day parts repeats DTSTART's day, in DTSTART's month unless BYMONTH
    // names others: a start on 15 March with BYMONTH=6 gives 15 June. A start on 29 February
    // therefore matches in leap years only.
    if (no_day_parts && rule.frequency == Frequency::Yearly) {
        if (months.empty()) months.push_back(static_cast<int>(start.date.month));
        month_days.push_back(static_cast<int>(start.date.day));
    } else if (no_day_parts && rule.frequency == Frequency::Monthly) {
        month_days.push_back(static_cast<int>(start.date.day));
    } else if (no_day_parts && rule.frequency == Frequency::Weekly) {
        weekdays.push_back(WeekdayRule{0, weekday_of(floor_div(recurrence.start, seconds_per_day))});
    }

    plan.by_month = !months.empty();
    // Months must already be within 0 to 12, or std::bitset::set throws.
    for (int m : months) plan.months.set(static_cast<std::size_t>(m));
    for (int d : month_days) plan.month_days.add(d);
    for (int d : rule.year_days) plan.year_days.add(d);
    for (int w : rule.week_numbers) plan.week_numbers.add(w);
    plan.by_weekday = !weekdays.empty();
    for (const WeekdayRule& day : weekdays) {
        if (day.ordinal == 0) {
            plan.plain_weekdays.set(day.weekday);
        } else {
            plan.ordinal_weekdays.push_back(day);
        }
    }
    // `2MO` is the second Monday of the month under MONTHLY, or when the rule itself has BYMONTH;
    // otherwise it is the second Monday of the year.
    plan.ordinals_in_month = rule.frequency == Frequency::Monthly || !rule.months.empty();

    const Frequency f = rule.frequency;
    plan.hours = bits_of<24>(rule.hours, static_cast<int>(start.hour), f > Frequency::Hourly);
    plan.minutes = bits_of<60>(rule.minutes, static_cast<int>(start.minute), f > Frequency::Minutely);
    plan.seconds = bits_of<60>(rule.seconds, static_cast<int>(start.second), f > Frequency::Secondly);

    // A span of 1 means that the period already fixes this unit, so its set adds no offsets here
    // and run_times tests it instead. HOURLY with BYMINUTE=0,30 and a start at second 0 gives the
    // offsets 0 and 1800.
    const std::int64_t hour_span = is_coarse(f) ? 24 : 1;
    const std::int64_t minute_span = f >= Frequency::Hourly ? 60 : 1;
    const std::int64_t second_span = f >= Frequency::Minutely ? 60 : 1;
    // Nesting hours, minutes and seconds in this order makes the offsets ascend, which the binary
    // searches in emit_period depend on.
    for (std::int64_t h = 0; h < hour_span; ++h) {
        if (hour_span > 1 && !plan.hours[static_cast<std::size_t>(h)]) continue;
        for (std::int64_t m = 0; m < minute_span; ++m) {
            if (minute_span > 1 && !plan.minutes[static_cast<std::size_t>(m)]) continue;
            for (std::int64_t s = 0; s < second_span; ++s) {
                if (second_span > 1 && !plan.seconds[static_cast<std::size_t>(s)]) continue;
                plan.offsets.push_back(h * 3600 + m * 60 + s);
            }
        }
    }
    return plan;
}

// The first day of week 1 of a year: the week, starting on the rule's week start, that holds
// 4 January, so that it has at least four days of the year.
Day first_week_start(std::int64_t year, unsigned week_start) {
    const Day jan4 = day_number(Date{year, 1, 4});
    // Adding 7 before subtracting keeps the unsigned difference from wrapping. 4 January 2024 is a
    // Thursday (3): with weeks from Monday this goes back 3 days to 1 January, with weeks from
    // Sunday (6) 4 days to 31 December 2023.
    return jan4 - static_cast<Day>((weekday_of(jan4) + 7 - week_start) % 7);
}

// Holds the state of one listing. run chooses run_days or run_times, these hand the bases of each
// period to emit_period, and emit decides on single occurrences. A false from emit or emit_period
// means that the list is complete, not that something failed; running out of steps is what makes
// the two loops return false. run moves the result out, so an object serves one call.
class Expander {
  public:
    Expander(const Recurrence& recurrence, LocalSeconds after, LocalSeconds before, std::size_t limit,
             std::uint64_t max_steps)
        : plan_(make_plan(recurrence)),
          after_(clamp_local(after)),
          before_(clamp_local(before)),
          limit_(limit),
          max_steps_(max_steps) {
        end_ = plan_.until ? std::min(before_, *plan_.until) : before_;
    }

    base::Result<OccurrenceList> run() {
        // An empty set of offsets can't produce an occurrence, so the loops aren't started for it.
        if (plan_.offsets.empty() || after_ > end_ || plan_.start > end_) return std::move(out_);
        const bool ok = is_coarse(plan_.frequency) ? run_days() : run_times();
        if (!ok) {
            // What was collected so far is dropped: the caller gets either a list or this error,
            // not a partial list.
            return base::fail("the rule needs more than " + std::to_string(max_steps_) +
                              " steps to reach the end of the window");
        }
        return std::move(out_);
    }

  private:
    bool spend(std::uint64_t steps) {
        steps_ += steps;
        return steps_ <= max_steps_;
    }

    // The day parts narrow each other: with BYMONTHDAY=13 and BYDAY=FR only a Friday the 13th
    // passes. run_times asks this as well, with the day that holds the period.
    bool day_passes(Day day) const {
        const Date date = date_of(day);
        if (plan_.by_month && !plan_.months[date.month]) return false;
        if (plan_.month_days.any && !plan_.month_days.holds(date.day, days_in_month(date.year, date.month))) {
            return false;
        }
        const auto year_day = static_cast<unsigned>(day - day_number(Date{date.year, 1, 1}) + 1);
        if (plan_.year_days.any && !plan_.year_days.holds(year_day, year_length(date.year))) return false;
        if (plan_.week_numbers.any && !week_number_passes(day, date.year)) return false;
        if (plan_.by_weekday && !weekday_passes(day, date, year_day)) return false;
        return true;
    }

    bool week_number_passes(Day day, std::int64_t year) const {
        // Days near New Year can belong to a week of the neighbouring year. With weeks from
        // Monday, 30 December 2024 is where week 1 of 2025 starts, so it takes the second branch.
        // 1 January 2023 comes before week 1 of its year, which starts on the 2nd, and is counted
        // as week 52 of 2022.
        Day first = first_week_start(year, plan_.week_start);
        Day next = first_week_start(year + 1, plan_.week_start);
        if (day < first) {
            next = first;
            first = first_week_start(year - 1, plan_.week_start);
        } else if (day >= next) {
            first = next;
            next = first_week_start(year + 2, plan_.week_start);
        }
        const auto week = static_cast<unsigned>((day - first) / 7 + 1);
        // The distance between two first weeks is a multiple of 7, and this count is what lets -1
        // mean the last week of a 52-week or a 53-week year.
        const auto weeks = static_cast<unsigned>((next - first) / 7);
        return plan_.week_numbers.holds(week, weeks);
    }

    bool weekday_passes(Day day, const Date& date, unsigned year_day) const {
        const unsigned weekday = weekday_of(day);
        if (plan_.plain_weekdays[weekday]) return true;
        const unsigned position = plan_.ordinals_in_month ? date.day : year_day;
        const unsigned length =
            plan_.ordinals_in_month ? days_in_month(date.year, date.month) : year_length(date.year);
        // Which of its weekday this day is, from both ends. In a month of 30 days, the 24th is (24
        // - 1) / 7 + 1 = 4th from the start and (30 - 24) / 7 + 1 = 1st from the end, so it
        // matches both `4` and `-1`.
        const std::int64_t from_start = (position - 1) / 7 + 1;
        const std::int64_t from_end = (length - position) / 7 + 1;
        for (const WeekdayRule& rule : plan_.ordinal_weekdays) {
            if (rule.weekday != weekday) continue;
            if (rule.ordinal > 0 ? rule.ordinal == from_start : -rule.ordinal == from_end) return true;
        }
        return false;
    }

    // Periods of a day or longer. Returns false when the step budget runs out.
    bool run_days() {
        const Day start_day = floor_div(plan_.start, seconds_per_day);
        const Date start_date = date_of(start_day);
        // Weekly periods are counted from the start of DTSTART's week rather than from DTSTART, so
        // the week start decides which weeks an INTERVAL of 2 keeps.
        const Day week_zero =
            start_day - static_cast<Day>((weekday_of(start_day) + 7 - plan_.week_start) % 7);
        // Months are numbered through from year 0, so that adding an interval carries over into
        // the year: March 2024 is 2024 * 12 + 2 = 24290.
        const std::int64_t month_zero = start_date.year * 12 + (start_date.month - 1);
        const Day after_day = floor_div(after_, seconds_per_day);
        const Date after_date = date_of(after_day);

        // Without COUNT nothing before the window needs counting, so start at the period that
        // holds its first moment.
        Wide n = 0;
        if (!plan_.count) {
            Wide periods = 0;
            switch (plan_.frequency) {
                case Frequency::Yearly:
                    periods = after_date.year - start_date.year;
                    break;
                case Frequency::Monthly:
                    periods = after_date.year * 12 + (after_date.month - 1) - month_zero;
                    break;
                case Frequency::Weekly:
                    periods = floor_div(after_day - week_zero, 7);
                    break;
                default:
                    periods = after_day - start_day;
                    break;
            }
            // Rounding down keeps a period at or before the window's first one: 10 periods at an
            // interval of 3 give n = 3, the period 9 on. A window that opens before DTSTART makes
            // `periods` negative, and n stays 0.
            if (periods > 0) n = periods / plan_.interval;
        }
        const Day last_day = floor_div(end_, seconds_per_day);
        std::vector<LocalSeconds> bases;
        for (;; ++n) {
            bases.clear();
            // Worked out in 128 bits because the interval may be any 64-bit number. The cases
            // below compare with the last day before they narrow the result.
            const Wide step = n * static_cast<Wide>(plan_.interval);
            std::uint64_t candidates = 0;
            const auto consider = [&](Day day) {
                // Rejected days count too, so that the budget follows the work done and not the
                // matches found.
                ++candidates;
                if (day_passes(day)) bases.push_back(day * seconds_per_day);
            };
            switch (plan_.frequency) {
                case Frequency::Yearly: {
                    const Wide year = start_date.year + step;
                    if (year > date_of(last_day).year) return true;
                    const auto y = static_cast<std::int64_t>(year);
                    for (unsigned m = 1; m <= 12; ++m) {
                        if (plan_.by_month && !plan_.months[m]) continue;
                        const Day first = day_number(Date{y, m, 1});
                        for (unsigned d = 0; d < days_in_month(y, m); ++d) consider(first + d);
                    }
                    break;
                }
                case Frequency::Monthly: {
                    const Wide index = month_zero + step;
                    // An index past the year 9999 may not fit a Date, so it is replaced by a day
                    // after the last one, which ends the search on the next line.
                    const Day first = index / 12 > 9999
                                          ? last_day + 1
                                          : day_number(Date{static_cast<std::int64_t>(index / 12),
                                                            static_cast<unsigned>(index % 12) + 1, 1});
                    if (first > last_day) return true;
                    const Date date = date_of(first);
                    // This leaves the switch and not the loop, so a month ruled out by BYMONTH
                    // still costs one step.
                    if (plan_.by_month && !plan_.months[date.month]) break;
                    for (unsigned d = 0; d < days_in_month(date.year, date.month); ++d) consider(first + d);
                    break;
                }
                case Frequency::Weekly: {
                    const Wide first = week_zero + 7 * step;
                    if (first > last_day) return true;
                    // All seven days are taken, even those before DTSTART or past the end, since
                    // BYSETPOS counts positions over the whole week. emit drops the surplus.
                    for (Day d = 0; d < 7; ++d) consider(static_cast<Day>(first) + d);
                    break;
                }
                default: {
                    const Wide day = start_day + step;
                    if (day > last_day) return true;
                    consider(static_cast<Day>(day));
                    break;
                }
            }
            // The extra step charges for periods without candidate days, so a rule that matches
            // nothing uses up its budget too.
            if (!spend(candidates + 1)) return false;
            if (!emit_period(bases)) return true;
        }
    }

    // Periods shorter than a day: an hour, a minute or a second.
    bool run_times() {
        const std::int64_t unit = plan_.frequency == Frequency::Hourly     ? 3600
                                  : plan_.frequency == Frequency::Minutely ? 60
                                                                           : 1;
        // The start of the hour, minute or second that holds DTSTART. The finer part comes back
        // through the offsets: HOURLY from 06:30 has its base at 06:00 and an offset of 1800.
        const LocalSeconds base = floor_div(plan_.start, unit) * unit;
        const Wide step = static_cast<Wide>(plan_.interval) * unit;
        // The first period that starts at or after a moment.
        const auto period_at = [&](Wide moment) -> Wide {
            if (moment <= base) return 0;
            // Rounds up. With a step of 7200, a moment 5000 seconds after the base gives (5000 +
            // 7199) / 7200 = 1.
            return (moment - base + step - 1) / step;
        };
        Wide n = 0;
        // Rounds down, unlike period_at: for a window that opens at 08:15, the period from 08:00
        // may still hold an occurrence at 08:30.
        if (!plan_.count && after_ > base) n = (after_ - base) / step;
        std::vector<LocalSeconds> bases(1);
        Day checked_day = 0;
        bool day_ok = false;
        // Day 0 is a real day, 1970-01-01, so a flag of its own tells whether the cached answer
        // has been filled in.
        bool day_known = false;
        while (true) {
            const Wide at = base + n * step;
            if (at > end_) return true;
            if (!spend(1)) return false;
            const auto t = static_cast<LocalSeconds>(at);
            const Day day = floor_div(t, seconds_per_day);
            if (!day_known || day != checked_day) {
                checked_day = day;
                day_ok = day_passes(day);
                day_known = true;
            }
            const LocalSeconds day_start = day * seconds_per_day;
            if (!day_ok) {
                // This target and those of the jumps below lie after `t`, so n grows on each pass.
                // A long run of excluded periods costs one step per jump instead of one per
                // period.
                n = period_at(day_start + seconds_per_day);
                continue;
            }
            const auto in_day = static_cast<unsigned>(t - day_start);
            const unsigned hour = in_day / 3600;
            const unsigned minute = in_day / 60 % 60;
            const unsigned second = in_day % 60;
            if (!plan_.hours[hour]) {
                // INTERVAL may carry the next period past the allowed hour, so the loop tests
                // everything again from wherever it lands.
                n = period_at(next_in(plan_.hours, hour, day_start, 3600, seconds_per_day));
                continue;
            }
            const LocalSeconds hour_start = day_start + hour * 3600;
            // For HOURLY the minutes are already in the offsets, and testing them against the
            // period's own minute, 0, would wrongly reject periods.
            if (plan_.frequency != Frequency::Hourly && !plan_.minutes[minute]) {
                n = period_at(next_in(plan_.minutes, minute, hour_start, 60, 3600));
                continue;
            }
            const LocalSeconds minute_start = hour_start + minute * 60;
            if (plan_.frequency == Frequency::Secondly && !plan_.seconds[second]) {
                n = period_at(next_in(plan_.seconds, second, minute_start, 1, 60));
                continue;
            }
            bases[0] = t;
            if (!emit_period(bases)) return true;
            ++n;
        }
    }

    // The start of the next unit after `current` whose bit is set, or the end of the span.
    template <std::size_t N>
    static LocalSeconds next_in(const std::bitset<N>& bits, unsigned current, LocalSeconds span_start,
                                std::int64_t unit, std::int64_t span) {
        for (std::size_t i = current + 1; i < N; ++i) {
            if (bits[i]) return span_start + static_cast<std::int64_t>(i) * unit;
        }
        return span_start + span;
    }

    // The period's set is every base plus every offset. Returns false once the list is complete.
    bool emit_period(const std::vector<LocalSeconds>& bases) {
        const std::vector<std::int64_t>& offsets = plan_.offsets;
        if (!plan_.set_positions.empty()) {
            // The set is only numbered, not built: element i is base i / width plus offset i %
            // width. With 3 offsets, index 7 is the second offset of the third base.
            const auto size = static_cast<std::int64_t>(bases.size() * offsets.size());
            std::vector<std::int64_t> picked;
            for (int position : plan_.set_positions) {
                // Position 1 is index 0 and -1 is the last index. Positions beyond either end of
                // the set pick nothing.
                const std::int64_t index = position > 0 ? position - 1 : size + position;
                if (index >= 0 && index < size) picked.push_back(index);
            }
            // emit needs ascending times, and positions such as 1 and -1 name the same element in
            // a set of one, which must not be listed or counted twice.
            std::sort(picked.begin(), picked.end());
            picked.erase(std::unique(picked.begin(), picked.end()), picked.end());
            const auto width = static_cast<std::int64_t>(offsets.size());
            for (std::int64_t index : picked) {
                if (!emit(bases[static_cast<std::size_t>(index / width)] +
                          offsets[static_cast<std::size_t>(index % width)])) {
                    return false;
                }
            }
            return true;
        }
        for (LocalSeconds b : bases) {
            auto first = std::lower_bound(offsets.begin(), offsets.end(), plan_.start - b);
            // Occurrences before the window only count towards COUNT (or end it at UNTIL), so
            // they are passed over in bulk.
            const LocalSeconds bulk_end = plan_.until ? std::min(after_, *plan_.until + 1) : after_;
            const auto skip_to =
                std::max(first, std::lower_bound(offsets.begin(), offsets.end(), bulk_end - b));
            if (plan_.count) {
                const auto skipped = static_cast<std::uint64_t>(skip_to - first);
                // With COUNT=10, 8 counted and 2 more to skip, the last occurrence lies before the
                // window and the list is done. counted_ stays at or below the count, so the
                // subtraction can't wrap.
                if (*plan_.count - counted_ <= skipped) return false;
                counted_ += skipped;
            }
            for (auto it = skip_to; it != offsets.end(); ++it) {
                if (!emit(b + *it)) return false;
            }
        }
        return true;
    }

    // One occurrence of the set, in ascending order. Returns false once the list is complete.
    bool emit(LocalSeconds t) {
        // Dropped before any counting, so times ahead of DTSTART use up neither COUNT nor the
        // limit.
        if (t < plan_.start) return true;
        if (plan_.until && t > *plan_.until) return false;
        if (plan_.count) {
            if (counted_ == *plan_.count) return false;
            // Counted before the window is looked at, since occurrences ahead of it use up COUNT
            // as well.
            ++counted_;
        }
        if (t > before_) return false;
        if (t >= after_) {
            if (out_.times.size() == limit_) {
                // Set only once a further occurrence inside the bounds turns up, so a list that
                // holds exactly `limit` times and has no more to come is not marked as cut.
                out_.cut = true;
                return false;
            }
            out_.times.push_back(t);
        }
        return true;
    }

    Plan plan_;
    LocalSeconds after_;
    LocalSeconds before_;
    // The earlier of before_ and UNTIL. The loops stop at the first period that starts after it.
    LocalSeconds end_ = 0;
    std::size_t limit_;
    std::uint64_t max_steps_;
    OccurrenceList out_;
    // Occurrences used up so far, including those ahead of the window; it moves only when the rule
    // has a COUNT.
    std::uint64_t counted_ = 0;
    std::uint64_t steps_ = 0;
};

}  // namespace

base::Result<OccurrenceList> list_occurrences(const Recurrence& recurrence, LocalSeconds after,
                                              LocalSeconds before, std::size_t limit,
                                              std::uint64_t max_steps) {
    // The constructor clamps both bounds, so callers may pass any 64-bit values to mean an open
    // end.
    return Expander(recurrence, after, before, limit, max_steps).run();
}

}  // namespace recur
