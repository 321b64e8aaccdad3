// Reading RRULE and DTSTART texts into a recurrence, with the combinations that RFC 5545 forbids
// refused here, so the expander never has to guess.
#include <array>
#include <cstdint>
#include <string>

#include "lib/recur/rrule.h"
#include "lib/text/ascii.h"
#include "lib/text/digits.h"

namespace recur {

namespace {

// Names are compared in capitals, so `freq=weekly` and `FREQ=WEEKLY` read the same. read_part gets
// its key already raised, but the values it is handed still have the case of the text.
std::string upper_text(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = text::ascii_upper(c);
    return out;
}

std::string quoted(std::string_view text) { return std::string("`").append(text).append("`"); }

// The position in this table is the weekday number, Monday 0 to Sunday 6, the same count that
// weekday_of uses. Changing the order would change the meaning of each parsed day.
constexpr std::array<const char*, 7> day_codes{"MO", "TU", "WE", "TH", "FR", "SA", "SU"};

std::optional<unsigned> day_code(std::string_view text) {
    const std::string code = upper_text(text);
    for (unsigned i = 0; i < day_codes.size(); ++i) {
        if (code == day_codes[i]) return i;
    }
    return std::nullopt;
}

// An optional sign and digits.
std::optional<std::int64_t> read_signed(std::string_view text) {
    // The sign is taken off first and put back at the end, so the digits are read as an unsigned
    // number.
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    const auto digits = text::decimal_digits(text);
    // Digits above INT64_MAX are refused with either sign. The result is therefore never
    // INT64_MIN, and callers may negate it without overflow.
    if (!digits || *digits > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    const auto value = static_cast<std::int64_t>(*digits);
    return negative ? -value : value;
}

// YYYYMMDD, or YYYYMMDDTHHMMSS with an optional Z. A date alone is the first or, for an end,
// the last second of its day.
std::optional<LocalSeconds> read_date_or_time(std::string_view text, bool end_of_day) {
    const auto year = text::fixed_digits(text, 0, 4);
    const auto month = text::fixed_digits(text, 4, 2);
    const auto day = text::fixed_digits(text, 6, 2);
    // The month is checked before days_in_month is called, and the short circuit keeps a month
    // such as 13 from reaching it. `20240230` fails on the last test, since February 2024 has 29
    // days.
    if (!year || !month || !day || *month < 1 || *month > 12 || *day < 1 ||
        *day > days_in_month(*year, *month)) {
        return std::nullopt;
    }
    DateTime time{Date{*year, *month, *day}};
    // Only exactly eight characters count as a date alone. `20240101Z` has nine, so it goes on to
    // the time branch and fails the length check there.
    if (text.size() == 8) {
        const LocalSeconds start = local_seconds(time);
        // As an UNTIL, `20240603` becomes 23:59:59 of that day, so an occurrence at noon on the
        // 3rd is still inside. As a DTSTART the same text is midnight.
        return end_of_day ? start + seconds_per_day - 1 : start;
    }
    while (!text.empty() && text::ascii_upper(text.back()) == 'Z') text.remove_suffix(1);
    if (text.size() != 15 || text::ascii_upper(text[8]) != 'T') return std::nullopt;
    const auto hour = text::fixed_digits(text, 9, 2);
    const auto minute = text::fixed_digits(text, 11, 2);
    const auto second = text::fixed_digits(text, 13, 2);
    if (!hour || !minute || !second || *hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
    time.hour = *hour;
    time.minute = *minute;
    time.second = *second;
    // A closing Z shifts nothing: `20240101T063000Z` and `20240101T063000` both give 06:30 on the
    // same wall clock.
    return local_seconds(time);
}

// The position of the name is cast straight to Frequency, so this table must keep the order of the
// enumerators. `DAILY` at index 3 has to be the enumerator with value 3.
std::optional<Frequency> read_frequency(std::string_view text) {
    static constexpr std::array<const char*, 7> names{"SECONDLY", "MINUTELY", "HOURLY", "DAILY",
                                                      "WEEKLY",   "MONTHLY",  "YEARLY"};
    const std::string name = upper_text(text);
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (name == names[i]) return static_cast<Frequency>(i);
    }
    return std::nullopt;
}

// Splits at commas and reads each item from its end: the last two letters are the day, and what
// stands before them is the ordinal. `MO,1FR` gives {0, 0} and {1, 4}. Repeated days are kept as
// repeated entries.
base::Result<std::vector<WeekdayRule>> read_weekdays(std::string_view value) {
    std::vector<WeekdayRule> days;
    std::size_t pos = 0;
    while (true) {
        const std::size_t comma = value.find(',', pos);
        const std::string_view item = value.substr(pos, comma == value.npos ? value.npos : comma - pos);
        const auto fail = [&] { return base::fail("`BYDAY` has an invalid day " + quoted(item)); };
        // This also catches empty items, so `BYDAY=` and a list with a trailing comma are refused.
        // It must come before the substr below, where the size minus 2 would wrap around.
        if (item.size() < 2) return fail();
        const auto weekday = day_code(item.substr(item.size() - 2));
        if (!weekday) return fail();
        WeekdayRule rule{0, *weekday};
        if (item.size() > 2) {
            std::string_view ordinal_text = item.substr(0, item.size() - 2);
            while (ordinal_text.starts_with('+')) ordinal_text.remove_prefix(1);
            const auto ordinal = read_signed(ordinal_text);
            // Zero is refused because an ordinal of 0 in a WeekdayRule already stands for a day
            // without a number. No weekday falls more than 53 times in a year, which sets the
            // limit in both directions.
            if (!ordinal || *ordinal == 0 || *ordinal > 53 || *ordinal < -53) return fail();
            rule.ordinal = *ordinal;
        }
        days.push_back(rule);
        if (comma == value.npos) break;
        pos = comma + 1;
    }
    return days;
}

// Handles one KEY=VALUE pair and expects the key in capitals. It judges each part by itself;
// whether parts go together is decided later in check_rrule_combination, because the parts may
// come in any order.
base::Result<void> read_part(RecurrenceRule& rule, bool& has_frequency, const std::string& key,
                             std::string_view value) {
    // Writes to its target only on success. Zero and numbers too large for 64 bits share one
    // message, so `COUNT=18446744073709551616`, which is 2 to the 64th, fails here.
    const auto positive = [&](std::uint64_t& out) -> base::Result<void> {
        const auto number = text::decimal_digits(value.starts_with('+') ? value.substr(1) : value);
        if (!number || *number == 0) return base::fail(quoted(key) + " must be a positive whole number");
        out = *number;
        return {};
    };
    const auto list = [&](std::vector<int>& out, NumberBounds bounds) -> base::Result<void> {
        auto numbers = read_rrule_numbers(key, value, bounds);
        if (!numbers) return std::unexpected(numbers.error());
        out = std::move(*numbers);
        return {};
    };
    if (key == "FREQ") {
        const auto frequency = read_frequency(value);
        if (!frequency) return base::fail("unknown FREQ " + quoted(value));
        rule.frequency = *frequency;
        // The flag is needed because rule.frequency holds some value even when the text names
        // none.
        has_frequency = true;
        return {};
    }
    if (key == "INTERVAL") return positive(rule.interval);
    if (key == "COUNT") {
        // The number goes through a local, so rule.count stays unset when the text is refused;
        // read_rrule takes a set count as a sign that COUNT was given.
        std::uint64_t count = 0;
        auto read = positive(count);
        if (read) rule.count = count;
        return read;
    }
    if (key == "UNTIL") {
        const auto until = read_date_or_time(value, true);
        if (!until) return base::fail("`UNTIL` " + quoted(value) + " is not a DATE or DATE-TIME");
        rule.until = until;
        return {};
    }
    if (key == "WKST") {
        const auto day = day_code(value);
        if (!day) return base::fail("`WKST` has an invalid day " + quoted(value));
        rule.week_start = *day;
        return {};
    }
    if (key == "BYDAY") {
        auto days = read_weekdays(value);
        if (!days) return std::unexpected(days.error());
        rule.weekdays = std::move(*days);
        return {};
    }
    // The bounds are the smallest and largest magnitude and whether negative values may count from
    // the end. So `BYMONTHDAY=-1` is accepted, while `BYHOUR=-1` is out of range. BYSECOND reaches
    // 60 to leave room for a leap second.
    if (key == "BYSECOND") return list(rule.seconds, {0, 60, false});
    if (key == "BYMINUTE") return list(rule.minutes, {0, 59, false});
    if (key == "BYHOUR") return list(rule.hours, {0, 23, false});
    if (key == "BYMONTH") return list(rule.months, {1, 12, false});
    if (key == "BYWEEKNO") return list(rule.week_numbers, {1, 53, true});
    if (key == "BYYEARDAY") return list(rule.year_days, {1, 366, true});
    if (key == "BYMONTHDAY") return list(rule.month_days, {1, 31, true});
    if (key == "BYSETPOS") return list(rule.set_positions, {1, 366, true});
    return base::fail("unknown rule part " + quoted(key));
}

bool any_ordinal(const std::vector<WeekdayRule>& days) {
    for (const WeekdayRule& day : days) {
        if (day.ordinal != 0) return true;
    }
    return false;
}

}  // namespace

// Looks only at the finished rule, so the order of the parts in the text makes no difference. When
// several combinations are wrong, the first test that fails gives the message.
base::Result<void> check_rrule_combination(const RecurrenceRule& rule) {
    const Frequency f = rule.frequency;
    if (!rule.week_numbers.empty() && f != Frequency::Yearly)
        return base::fail("`BYWEEKNO` needs `FREQ=YEARLY`");
    // Yearly, hourly, minutely and secondly rules may still use BYYEARDAY.
    if (!rule.year_days.empty() &&
        (f == Frequency::Daily || f == Frequency::Weekly || f == Frequency::Monthly)) {
        return base::fail("`BYYEARDAY` can't be used with a daily, weekly or monthly rule");
    }
    if (!rule.month_days.empty() && f == Frequency::Weekly) {
        return base::fail("`BYMONTHDAY` can't be used with `FREQ=WEEKLY`");
    }
    if (any_ordinal(rule.weekdays)) {
        if (f != Frequency::Monthly && f != Frequency::Yearly) {
            return base::fail("`BYDAY` takes a number before its day only in a monthly or yearly rule");
        }
        if (!rule.week_numbers.empty())
            return base::fail("`BYDAY` takes no number before its day beside `BYWEEKNO`");
    }
    // Lists each BY field other than BYSETPOS itself. A new BY field has to be added here too, or
    // a rule that pairs only that field with BYSETPOS will be refused.
    const bool other_by = !rule.seconds.empty() || !rule.minutes.empty() || !rule.hours.empty() ||
                          !rule.weekdays.empty() || !rule.month_days.empty() || !rule.year_days.empty() ||
                          !rule.week_numbers.empty() || !rule.months.empty();
    if (!rule.set_positions.empty() && !other_by) return base::fail("`BYSETPOS` needs another BY rule part");
    return {};
}

namespace {

// Lines are split at the newline alone, so the carriage return of a CRLF text is still at the end
// and is dropped here.
std::string_view trim_line(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
        line.remove_suffix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    return line;
}

}  // namespace

base::Result<std::vector<int>> read_rrule_numbers(std::string_view key, std::string_view value,
                                                  NumberBounds bounds) {
    std::vector<int> numbers;
    std::size_t pos = 0;
    while (true) {
        const std::size_t comma = value.find(',', pos);
        const std::string_view item = value.substr(pos, comma == value.npos ? value.npos : comma - pos);
        const auto number = read_signed(item);
        if (!number) return base::fail(quoted(key) + " has an invalid value " + quoted(item));
        // With negatives allowed, -31 is tested as 31 against 1 to 31. Without them, the number
        // keeps its sign and falls below the smallest bound.
        const std::int64_t magnitude = bounds.negatives && *number < 0 ? -*number : *number;
        const bool fits = magnitude >= bounds.smallest && magnitude <= bounds.largest &&
                          !(bounds.negatives && *number == 0);
        if (!fits) return base::fail(quoted(key) + " value " + quoted(item) + " is out of range");
        // The range check comes first, so the narrowing to int loses nothing for bounds as small
        // as the ones read_part passes.
        numbers.push_back(static_cast<int>(*number));
        if (comma == value.npos) break;
        pos = comma + 1;
    }
    return numbers;
}

// Reads the parts one by one and stops at the first error. The result has passed the checks on
// single parts but not check_rrule_combination; parse_rrule runs both.
base::Result<RecurrenceRule> read_rrule(std::string_view text) {
    RecurrenceRule rule;
    bool has_frequency = false;
    std::vector<std::string> keys;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        const std::size_t semicolon = text.find(';', pos);
        const std::string_view piece = text.substr(pos, semicolon == text.npos ? text.npos : semicolon - pos);
        // Going one past the end stops the loop after the last piece. A trailing semicolon leaves
        // pos equal to the size, which gives one more empty piece that is skipped.
        pos = semicolon == text.npos ? text.size() + 1 : semicolon + 1;
        if (piece.empty()) continue;
        const std::size_t equals = piece.find('=');
        if (equals == piece.npos) return base::fail(quoted(piece) + " is not KEY=VALUE");
        const std::string key = upper_text(piece.substr(0, equals));
        // The keys are in capitals by now, so `count=1;COUNT=2` is a repeat. The list stays short,
        // since a repeat ends the parse here and an unknown key ends it in read_part.
        for (const std::string& seen_key : keys) {
            if (seen_key == key) return base::fail(quoted(key) + " appears more than once");
        }
        keys.push_back(key);
        auto read = read_part(rule, has_frequency, key, piece.substr(equals + 1));
        if (!read) return std::unexpected(read.error());
    }
    if (!has_frequency) return base::fail("`FREQ` is required");
    // This pair is tested here and not in check_rrule_combination, so a caller of that function
    // alone doesn't get it.
    if (rule.count && rule.until) return base::fail("`UNTIL` and `COUNT` can't both be set");
    return rule;
}

base::Result<RecurrenceRule> parse_rrule(std::string_view text) {
    auto rule = read_rrule(text);
    if (!rule) return rule;
    auto combination = check_rrule_combination(*rule);
    if (!combination) return std::unexpected(combination.error());
    return rule;
}

// Takes the DTSTART and RRULE lines in either order and needs exactly one of each. The two
// optionals hold the values and also show which lines have been seen.
base::Result<Recurrence> parse_recurrence(std::string_view text) {
    std::optional<LocalSeconds> start;
    std::optional<RecurrenceRule> rule;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        const std::size_t newline = text.find('\n', pos);
        const std::string_view line =
            trim_line(text.substr(pos, newline == text.npos ? text.npos : newline - pos));
        pos = newline == text.npos ? text.size() + 1 : newline + 1;
        if (line.empty()) continue;
        const std::size_t colon = line.find(':');
        // The name is everything before the first colon, so a line with parameters, such as
        // `DTSTART;X=1:20240101`, is an unknown line. Without a colon the whole line is the name
        // and the value is empty.
        const std::string name = upper_text(line.substr(0, colon));
        const std::string_view value = colon == line.npos ? std::string_view{} : line.substr(colon + 1);
        if (name == "DTSTART") {
            if (start) return base::fail("more than one DTSTART line");
            start = read_date_or_time(value, false);
            if (!start) return base::fail("DTSTART " + quoted(value) + " is not a DATE or DATE-TIME");
        } else if (name == "RRULE") {
            if (rule) return base::fail("more than one RRULE line");
            auto read = parse_rrule(value);
            if (!read) return std::unexpected(read.error());
            rule = std::move(*read);
        } else {
            // Unknown lines are refused instead of skipped, because ignoring an EXDATE, say, would
            // give wrong occurrences without a word. The message quotes at most 40 characters of
            // the line.
            return base::fail("unknown line " + quoted(line.substr(0, 40)));
        }
    }
    if (!start) return base::fail("the DTSTART line is missing");
    if (!rule) return base::fail("the RRULE line is missing");
    return Recurrence{*start, std::move(*rule)};
}

}  // namespace recur
