/*
 * Writes days, clock times and offsets as text, either by a caller's pattern or in a few fixed
 * forms. For a pattern, format_with_pattern copies plain characters and hands each item after a
 * percent sign to Writer, which tries the date items first and then those for time, offset and
 * Unix seconds. Both sides share the index into the pattern, so an item of several characters can
 * consume them. One failing item discards the whole text. The fixed forms skip the pattern walk
 * and put digits straight into small buffers, with a slower path for values too wide for them.
 */
#include "kiv-core/src/dates/pattern.h"

#include <cstdlib>

#include <fmt/format.h>

#include "kiv-core/src/dates/calendar.h"

namespace kiv::dates {

namespace {

constexpr const char* weekday_names[] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                         "Friday", "Saturday", "Sunday"};
constexpr const char* month_names[] = {"January", "February", "March",     "April",   "May",      "June",
                                       "July",    "August",   "September", "October", "November", "December"};

// Four digits from 0 to 9999; outside that a sign and the digits, as the date library writes it.
std::string year_text(std::int64_t year) {
    // 2024 stays "2024", 12024 becomes "+12024" and -44 becomes "-0044"; the sign comes on top of
    // the four digits.
    if (year >= 0 && year <= 9999) return fmt::format("{:04}", year);
    return fmt::format("{}{:04}", year < 0 ? '-' : '+', year < 0 ? -year : year);
}

// The digits of a value, at least `width` of them: "{:0N}" without the formatting machinery,
// since listings write three dates and times per line for hundreds of thousands of lines.
void append_padded(std::string& out, std::uint64_t value, std::size_t width) {
    // Twenty digits hold the largest 64-bit unsigned value. They are collected from the last to
    // the first and copied out backwards.
    char digits[20];
    std::size_t count = 0;
    // The body runs at least once, so that zero still gives a digit.
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    // The width is a minimum: 7 at width 2 becomes "07", while 123 at width 2 stays whole. The
    // comparison also keeps the unsigned subtraction from wrapping.
    if (width > count) out.append(width - count, '0');
    while (count > 0) out += digits[--count];
}

// The value must be below 100, since a larger one would push the first character past '9'; callers
// check or reduce it first. The returned position is just after the two digits, so calls can be
// chained.
char* put_two_digits(char* at, unsigned value) {
    at[0] = static_cast<char>('0' + value / 10);
    at[1] = static_cast<char>('0' + value % 10);
    return at + 2;
}

void append_date(std::string& out, Day day) {
    const Ymd ymd = civil_from_days(day);
    // The ten-byte buffer below has room for exactly four year digits, so other years take the
    // slower path with a sign.
    if (ymd.year < 0 || ymd.year > 9999) {
        out += year_text(ymd.year);
        out += '-';
        append_padded(out, ymd.month, 2);
        out += '-';
        append_padded(out, ymd.day, 2);
        return;
    }
    // The common case in one piece: "YYYY-MM-DD".
    const auto year = static_cast<unsigned>(ymd.year);
    char text[10];
    // 2024 is written as two pairs, 2024 / 100 = 20 and 2024 % 100 = 24.
    char* at = put_two_digits(put_two_digits(text, year / 100), year % 100);
    *at++ = '-';
    at = put_two_digits(at, ymd.month);
    *at++ = '-';
    put_two_digits(at, ymd.day);
    out.append(text, sizeof text);
}

void append_clock(std::string& out, ClockTime time) {
    // put_two_digits can't take 100 or more, so a field that large goes to the padded path instead
    // of giving wrong characters.
    if (time.hour < 100 && time.minute < 100 && time.second < 100) {
        char text[8];
        char* at = put_two_digits(text, time.hour);
        *at++ = ':';
        at = put_two_digits(at, time.minute);
        *at++ = ':';
        put_two_digits(at, time.second);
        out.append(text, sizeof text);
    } else {
        append_padded(out, time.hour, 2);
        out += ':';
        append_padded(out, time.minute, 2);
        out += ':';
        append_padded(out, time.second, 2);
    }
    if (time.nanos == 0) return;
    out += '.';
    // Nanoseconds are cut to microseconds, not rounded: 1999 gives ".000001". A fraction below one
    // microsecond still shows, as ".000000", because only an exact zero returns above.
    append_padded(out, time.nanos / 1000, 6);
}

// Week of the year with weeks starting on `first` (0 Sunday, 1 Monday); days before the first
// such day are week 0.
unsigned week_of_year(Day day, unsigned first) {
    const unsigned wd = weekday(day) % 7;  // 0 Sunday
    // Counted from 0, so that January 1 is day 0 in the formula below.
    const unsigned yday = day_of_year(day) - 1;
    // The inner remainder is the number of days since the week began; the 7 added to wd keeps the
    // unsigned value from going below zero. Monday 2024-01-01 has yday 0 and wd 1: with Monday
    // first it is (0 + 7 - 0) / 7 = week 1, with Sunday first (0 + 7 - 1) / 7 = week 0.
    return (yday + 7 - (wd + 7 - first) % 7) / 7;
}

// Formats single pattern items for one set of fields. It keeps only a reference to the fields, so
// they must outlive it; the civil date is worked out once in the constructor.
class Writer {
  public:
    explicit Writer(const PatternFields& fields) : fields_(fields), ymd_(civil_from_days(fields.day)) {}

    // On entry `i` is at the character after the percent sign, and on success it is left on the
    // item's last character, because the caller's loop steps past that one. False means that the
    // item is unknown or lacks a field.
    bool item(std::string_view pattern, std::size_t& i, std::string& out) const {
        const char c = pattern[i];
        switch (c) {
            case 'Y':
                out += year_text(ymd_.year);
                return true;
            case 'C':
                out += fmt::format("{:02}", civil::floor_div(ymd_.year, 100));
                return true;
            case 'y':
                out += fmt::format("{:02}", ymd_.year - civil::floor_div(ymd_.year, 100) * 100);
                return true;
            case 'm':
                out += fmt::format("{:02}", ymd_.month);
                return true;
            case 'b':
            case 'h':
                out += std::string_view(month_names[ymd_.month - 1]).substr(0, 3);
                return true;
            case 'B':
                out += month_names[ymd_.month - 1];
                return true;
            case 'd':
                out += fmt::format("{:02}", ymd_.day);
                return true;
            case 'e':
                out += fmt::format("{:>2}", ymd_.day);
                return true;
            case 'j':
                out += fmt::format("{:03}", day_of_year(fields_.day));
                return true;
            case 'a':
                out += std::string_view(weekday_names[weekday(fields_.day) - 1]).substr(0, 3);
                return true;
            case 'A':
                out += weekday_names[weekday(fields_.day) - 1];
                return true;
            case 'u':
                out += fmt::format("{}", weekday(fields_.day));
                return true;
            case 'w':
                // Sunday is 0 here but 7 under 'u'; the other days have the same number in both.
                out += fmt::format("{}", weekday(fields_.day) % 7);
                return true;
            case 'U':
                out += fmt::format("{:02}", week_of_year(fields_.day, 0));
                return true;
            case 'W':
                out += fmt::format("{:02}", week_of_year(fields_.day, 1));
                return true;
            case 'G':
            case 'g':
            case 'V':
                return iso_item(c, out);
            case 'D':
                return compound("%m/%d/%y", out);
            case 'F':
                return compound("%Y-%m-%d", out);
            case 'n':
                out += '\n';
                return true;
            case 't':
                out += '\t';
                return true;
            case '%':
                out += '%';
                return true;
            default:
                break;
        }
        // Anything that isn't a date item ends up here, and time_item turns down what it doesn't
        // know either.
        return time_item(pattern, i, out);
    }

  private:
    bool iso_item(char c, std::string& out) const {
        // A default Calendar is used because the fields carry none, so these items don't follow a
        // caller's week settings.
        Calendar iso;
        const auto week = week_number(fields_.day, iso);
        if (!week) return false;
        if (c == 'V')
            out += fmt::format("{:02}", week->week);
        else if (c == 'G')
            out += year_text(week->week_year);
        else
            out += fmt::format("{:02}", week->week_year - civil::floor_div(week->week_year, 100) * 100);
        return true;
    }

    bool compound(std::string_view pattern, std::string& out) const {
        // Runs the longer pattern through a new Writer over the same fields, so a missing field
        // fails here as it would for the single item. The patterns passed in hold only simple
        // items, which keeps the recursion one level deep.
        auto text = format_with_pattern(fields_, pattern);
        if (!text) return false;
        out += *text;
        return true;
    }

    bool fraction(std::string_view pattern, std::size_t& i, std::string& out) const {
        // %f, %.f, %.3f, %.6f, %.9f, %3f, %6f, %9f
        const std::uint32_t nanos = fields_.time->nanos;
        bool dot = false;
        if (pattern[i] == '.') {
            dot = true;
            // Each step forward checks for the end of the pattern, so that "%.3" without its f
            // fails instead of reading past the end.
            if (++i >= pattern.size()) return false;
        }
        unsigned digits = 0;
        if (pattern[i] == '3' || pattern[i] == '6' || pattern[i] == '9') {
            digits = static_cast<unsigned>(pattern[i] - '0');
            if (++i >= pattern.size()) return false;
        }
        if (pattern[i] != 'f') return false;
        // Plain %f has neither dot nor digit count and writes all nine digits, zeros included.
        if (digits == 0 && !dot) {
            out += fmt::format("{:09}", nanos);
            return true;
        }
        if (digits == 0) {
            // %.f: only as many digits as the fraction needs, in groups of three.
            if (nanos == 0) return true;
            // 250000000 needs three digits and gives ".250"; 1500 is no multiple of 1000 and needs
            // all nine, ".000001500".
            digits = nanos % 1000000 == 0 ? 3 : nanos % 1000 == 0 ? 6 : 9;
        }
        std::string all = fmt::format("{:09}", nanos);
        if (dot) out += '.';
        // The digits are cut, not rounded: 999999999 gives ".999" for %.3f.
        out += all.substr(0, digits);
        return true;
    }

    bool time_item(std::string_view pattern, std::size_t& i, std::string& out) const {
        const char c = pattern[i];
        // Offset and Unix seconds are handled before the check for a time, since each depends on a
        // field of its own.
        if (c == 'z' || c == 'Z' || c == ':') return offset_item(pattern, i, out);
        if (c == 's') {
            if (!fields_.unix_seconds) return false;
            out += fmt::format("{}", *fields_.unix_seconds);
            return true;
        }
        if (!fields_.time) return false;
        const ClockTime& t = *fields_.time;
        // Hours 0 and 12 both show as 12, and 13 shows as 1.
        const unsigned hour12 = t.hour % 12 == 0 ? 12 : t.hour % 12;
        switch (c) {
            case 'H':
                out += fmt::format("{:02}", t.hour);
                return true;
            case 'k':
                out += fmt::format("{:>2}", t.hour);
                return true;
            case 'I':
                out += fmt::format("{:02}", hour12);
                return true;
            case 'l':
                out += fmt::format("{:>2}", hour12);
                return true;
            case 'M':
                out += fmt::format("{:02}", t.minute);
                return true;
            case 'S':
                out += fmt::format("{:02}", t.second);
                return true;
            case 'p':
                out += t.hour < 12 ? "AM" : "PM";
                return true;
            case 'P':
                out += t.hour < 12 ? "am" : "pm";
                return true;
            case 'R':
                return compound("%H:%M", out);
            case 'T':
                return compound("%H:%M:%S", out);
            case 'r':
                return compound("%I:%M:%S %p", out);
            case 'c':
                return compound("%a %b %e %H:%M:%S %Y", out);
            case 'f':
            case '.':
            case '3':
            case '6':
            case '9':
                return fraction(pattern, i, out);
            default:
                return false;
        }
    }

    bool offset_item(std::string_view pattern, std::size_t& i, std::string& out) const {
        // The abbreviation needs an offset too: without one, 'Z' fails even if the text is set.
        if (!fields_.offset) return false;
        const std::int32_t offset = *fields_.offset;
        if (pattern[i] == 'Z') {
            out += fields_.abbreviation;
            return true;
        }
        if (pattern[i] == ':') {
            if (++i >= pattern.size() || pattern[i] != 'z') return false;
            const int magnitude = std::abs(offset);
            out +=
                fmt::format("{}{:02}:{:02}", offset < 0 ? '-' : '+', magnitude / 3600, magnitude / 60 % 60);
            return true;
        }
        // The sign is written apart from the magnitude, because -1800 has zero whole hours and
        // would otherwise lose its minus: it becomes "-0030". Seconds in an offset are dropped.
        const int magnitude = std::abs(offset);
        out += fmt::format("{}{:02}{:02}", offset < 0 ? '-' : '+', magnitude / 3600, magnitude / 60 % 60);
        return true;
    }

    const PatternFields& fields_;
    Ymd ymd_;
};

}  // namespace

std::optional<std::string> format_with_pattern(const PatternFields& fields, std::string_view pattern) {
    const Writer writer(fields);
    std::string out;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') {
            out += pattern[i];
            continue;
        }
        // A percent sign at the very end has no item after it and makes the pattern invalid.
        if (++i >= pattern.size()) return std::nullopt;
        // `i` is passed by reference and may come back further on. Text already added for earlier
        // items is thrown away on failure.
        if (!writer.item(pattern, i, out)) return std::nullopt;
    }
    return out;
}

std::string date_text(Day day) {
    std::string text;
    append_date(text, day);
    return text;
}

std::string clock_text(ClockTime time) {
    std::string text;
    append_clock(text, time);
    return text;
}

std::string local_text(const LocalDateTime& local) {
    return date_text(local.day) + " " + clock_text(local.time);
}

std::string iso_text(const LocalDateTime& local) {
    const int magnitude = std::abs(local.offset);
    std::string text;
    // The usual length without a fraction: 10 for the date, 1 for the T, 8 for the clock and 6 for
    // the offset.
    text.reserve(25);
    append_date(text, local.day);
    text += 'T';
    append_clock(text, local.time);
    const auto hours = static_cast<unsigned>(magnitude / 3600);
    // The six-byte buffer has room for two hour digits only, so a wider offset is written with
    // padding instead.
    if (hours >= 100) {
        text += local.offset < 0 ? '-' : '+';
        append_padded(text, hours, 2);
        text += ':';
        append_padded(text, static_cast<std::uint64_t>(magnitude / 60 % 60), 2);
        return text;
    }
    char offset[6];
    offset[0] = local.offset < 0 ? '-' : '+';
    put_two_digits(offset + 1, hours);
    offset[3] = ':';
    put_two_digits(offset + 4, static_cast<unsigned>(magnitude / 60 % 60));
    text.append(offset, sizeof offset);
    return text;
}

}  // namespace kiv::dates
