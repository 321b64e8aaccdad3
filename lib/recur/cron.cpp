/*
 * Compiles cron text into bit sets and searches them for the next matching minute. compile_cron
 * splits the text, has read_field and read_cron_value turn the fields into 64-bit masks, and
 * narrows those into a CronExpression. next_cron_time works on that compiled form alone: it walks
 * forward from a moment and jumps over whole months, days and hours that don't match.
 */
#include "lib/recur/cron.h"

#include <bit>
#include <cstdint>
#include <string>

#include "lib/text/ascii.h"
#include "lib/text/digits.h"

namespace recur {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// `name` has to be in upper case already, since only `text` is folded.
bool equals_folded(std::string_view text, std::string_view name) {
    if (text.size() != name.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text::ascii_upper(text[i]) != name[i]) return false;
    }
    return true;
}

// Decimal digits with an optional leading `+`, fitting in 32 bits.
std::optional<std::uint32_t> read_number(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    const auto value = text::decimal_digits(text);
    if (!value || *value > UINT32_MAX) return std::nullopt;
    return static_cast<std::uint32_t>(*value);
}

// The values of one comma-separated field as bits; bit 0 stands for the value 0. Each item is
// split at its first `/` and its range at its first `-`; the step is read before the range.
base::Result<std::uint64_t> read_field(std::string_view field, const CronField& spec) {
    std::uint64_t bits = 0;
    std::size_t pos = 0;
    while (true) {
        const std::size_t comma = field.find(',', pos);
        const std::string_view item =
            field.substr(pos, comma == std::string_view::npos ? field.npos : comma - pos);
        std::string_view range = item;
        std::uint32_t step = 1;
        // Kept apart from `step`, because `5/1` runs on to the field's largest value while a plain
        // `5` stays a single value, though the step is 1 in both.
        bool stepped = false;
        if (const std::size_t slash = item.find('/'); slash != std::string_view::npos) {
            range = item.substr(0, slash);
            const auto read = read_number(item.substr(slash + 1));
            if (!read || *read == 0) {
                return base::fail("has an invalid step `" + std::string(item.substr(slash + 1)) + "`");
            }
            step = *read;
            stepped = true;
        }
        std::uint32_t low = spec.smallest;
        std::uint32_t high = spec.largest;
        if (range != "*") {
            const std::size_t dash = range.find('-');
            const auto first = read_cron_value(spec, range.substr(0, dash));
            if (!first) return std::unexpected(first.error());
            low = high = *first;
            if (dash != std::string_view::npos) {
                const auto last = read_cron_value(spec, range.substr(dash + 1));
                if (!last) return std::unexpected(last.error());
                // `FRI-SUN` fails here because SUN reads as 0, while `FRI-7` covers 5 to 7.
                if (*last < low) return base::fail("has a backwards range `" + std::string(range) + "`");
                high = *last;
            } else if (stepped) {
                high = spec.largest;
            }
        }
        // The 64-bit counter lets a step near 2^32 pass `high` instead of wrapping round to a
        // small value. The shift stays below 64 because the largest value in cron_fields is 59.
        // `10-20/5` sets bits 10, 15 and 20.
        for (std::uint64_t v = low; v <= high; v += step) bits |= std::uint64_t{1} << v;
        if (comma == std::string_view::npos) break;
        pos = comma + 1;
    }
    return bits;
}

template <std::size_t N>
std::bitset<N> to_bitset(std::uint64_t bits) {
    // Shifting a 64-bit value by 64 is undefined, so a 64-bit set gets its mask without a shift.
    return std::bitset<N>(bits & ((N == 64) ? ~std::uint64_t{0} : ((std::uint64_t{1} << N) - 1)));
}

bool day_matches(const CronExpression& cron, const Date& date, Day day) {
    const bool by_month_day = cron.month_days[date.day];
    // Cron counts weekdays from Sunday; the calendar from Monday.
    const bool by_weekday = cron.weekdays[(weekday_of(day) + 1) % 7];
    // Under MatchEither a field of `*` has all its bits set, so it alone makes every day match,
    // whatever the other field says.
    return cron.days == CronDays::MatchBoth ? by_month_day && by_weekday : by_month_day || by_weekday;
}

// The first value at or after `from` that the field allows, or N when none is left.
template <std::size_t N>
unsigned first_allowed(const std::bitset<N>& allowed, unsigned from) {
    if (from >= N) return N;
    const std::uint64_t rest = allowed.to_ullong() >> from;
    // With bits 15 and 45 set and `from` 10, the lowest bit left after the shift is 5, which gives
    // 15.
    return rest == 0 ? N : from + static_cast<unsigned>(std::countr_zero(rest));
}

// Seconds from the day's start to the next hour after `hour` that the expression allows, or to
// the next day: a daily expression then steps once per day instead of once per hour.
std::int64_t next_hour_start(const CronExpression& cron, unsigned hour) {
    // The "none left" answer for hours is 24, and 24 * 3600 is just the next day's start. With
    // hours 9 and 17 allowed, hour 9 leads to 17 * 3600 and hour 17 to 24 * 3600.
    return std::int64_t{first_allowed(cron.hours, hour + 1)} * 3600;
}

}  // namespace

// The order is that of the fields in the text, and compile_cron picks its masks by the same
// indexes. Where names are fewer than twelve, the empty strings after them end the lookup in
// read_cron_value.
const std::array<CronField, 5> cron_fields{{
    {"minute", 0, 59, {}, 0},
    {"hour", 0, 23, {}, 0},
    {"day-of-month", 1, 31, {}, 0},
    {"month", 1, 12, {"JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"}, 1},
    {"day-of-week", 0, 7, {"SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"}, 0},
}};

std::vector<std::string_view> split_cron_fields(std::string_view text) {
    std::vector<std::string_view> fields;
    std::size_t pos = 0;
    while (pos < text.size()) {
        while (pos < text.size() && is_space(text[pos])) ++pos;
        const std::size_t start = pos;
        while (pos < text.size() && !is_space(text[pos])) ++pos;
        // Trailing white space leaves an empty run here, which must not count as a field.
        if (pos > start) fields.push_back(text.substr(start, pos - start));
    }
    return fields;
}

base::Result<std::uint32_t> read_cron_value(const CronField& field, std::string_view text) {
    for (std::size_t i = 0; i < field.names.size() && !field.names[i].empty(); ++i) {
        if (equals_folded(text, field.names[i]))
            return field.first_name_value + static_cast<std::uint32_t>(i);
    }
    const auto number = read_number(text);
    if (!number) return base::fail("has an invalid value `" + std::string(text) + "`");
    if (*number < field.smallest || *number > field.largest) {
        return base::fail("has `" + std::to_string(*number) + "` outside " + std::to_string(field.smallest) +
                          "-" + std::to_string(field.largest));
    }
    return *number;
}

base::Result<CronExpression> compile_cron(std::string_view text, CronDays days) {
    const std::vector<std::string_view> fields = split_cron_fields(text);
    if (fields.size() != 5) return base::fail("expected 5 fields, found " + std::to_string(fields.size()));
    std::array<std::uint64_t, 5> bits{};
    for (std::size_t i = 0; i < 5; ++i) {
        auto read = read_field(fields[i], cron_fields[i]);
        if (!read) {
            return base::fail(std::string(cron_fields[i].name) + " field `" + std::string(fields[i]) + "` " +
                              read.error().message);
        }
        bits[i] = *read;
    }
    // A weekday of 7 is Sunday.
    if (bits[4] & (std::uint64_t{1} << 7)) bits[4] = (bits[4] | 1) & 0x7f;
    CronExpression cron;
    cron.minutes = to_bitset<60>(bits[0]);
    cron.hours = to_bitset<24>(bits[1]);
    // Sizes of 32 and 13 leave bit 0 unused, so that a day of the month or a month number indexes
    // its set directly.
    cron.month_days = to_bitset<32>(bits[2]);
    cron.months = to_bitset<13>(bits[3]);
    cron.weekdays = to_bitset<7>(bits[4]);
    cron.days = days;
    return cron;
}

std::optional<LocalSeconds> next_cron_time(const CronExpression& cron, LocalSeconds from,
                                           LocalSeconds until) {
    // 146097 days are 400 Gregorian years and also a whole number of weeks, so both dates and
    // weekdays repeat after them.
    constexpr std::int64_t horizon = 146097 * seconds_per_day;
    from = clamp_local(from);
    until = clamp_local(until);
    // Both bounds are clamped before this, so the difference can't overflow. When `until` lies
    // before `from`, the limit does too, and the loop below is not entered.
    const LocalSeconds limit = until - from > horizon ? from + horizon : until;
    // The first whole minute at or after `from`.
    LocalSeconds t = floor_div(from, 60) * 60;
    if (t < from) t += 60;
    // Several steps fall on one day: its date is worked out once.
    Day day = floor_div(t, seconds_per_day);
    Date date = date_of(day);
    while (t <= limit) {
        if (const Day now = floor_div(t, seconds_per_day); now != day) {
            day = now;
            date = date_of(day);
        }
        const LocalSeconds day_start = day * seconds_per_day;
        if (!cron.months[date.month]) {
            // `day - date.day + 1` is the first of this month, and adding the month's length gives
            // the first of the next. From 15 January that is day - 14 + 31, or 17 days on: 1
            // February.
            t = (day - date.day + 1 + days_in_month(date.year, date.month)) * seconds_per_day;
            continue;
        }
        if (!day_matches(cron, date, day)) {
            t = day_start + seconds_per_day;
            continue;
        }
        const auto in_day = static_cast<unsigned>(t - day_start);
        const unsigned hour = in_day / 3600;
        if (!cron.hours[hour]) {
            // The jump lands on the start of an hour or day, and `continue` has the month, day and
            // hour tested again from there.
            t = day_start + next_hour_start(cron, hour);
            continue;
        }
        if (const unsigned minute = first_allowed(cron.minutes, in_day / 60 % 60); minute < 60) {
            const LocalSeconds found = day_start + hour * 3600 + minute * 60;
            // `t` was within the limit, but the allowed minute can lie later in the hour, so the
            // limit is tested once more.
            return found <= limit ? std::optional(found) : std::nullopt;
        }
        // No allowed minute is left in this hour. With minute 15 allowed and `t` at 09:20, the
        // search goes on at the start of the next allowed hour.
        t = day_start + next_hour_start(cron, hour);
    }
    return std::nullopt;
}

}  // namespace recur
