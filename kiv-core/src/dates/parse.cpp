/*
 * Turns text into a day or a point in time by trying fixed forms in order, with nothing as the
 * result when no form fits. The dashed forms are read by a cursor that moves forward only and
 * isn't wound back after a failure, so each new attempt starts on a fresh cursor over the same
 * text. The readers collect digits and check clock and offset ranges, while make_day decides
 * whether year, month and day make a date. A date-time with its own offset is converted here; one
 * without is resolved through the zone.
 */
#include "kiv-core/src/dates/parse.h"

#include <cstdint>

#include "lib/text/utf8.h"
#include "lib/text/white_space.h"

namespace kiv::dates {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

class Cursor {
  public:
    explicit Cursor(std::string_view text) : text_(text) {}

    bool done() const { return pos_ == text_.size(); }
    bool peek(char c) const { return pos_ < text_.size() && text_[pos_] == c; }
    bool take(char c) {
        if (!peek(c)) return false;
        ++pos_;
        return true;
    }
    // Between min and max digits as a number.
    std::optional<std::int64_t> number(std::size_t min, std::size_t max) {
        // Reading stops after max digits and leaves the rest in place: with a limit of 2, "123"
        // gives 12 and the next read sees the 3. Digits already taken aren't given back when there
        // are fewer than min.
        std::size_t n = 0;
        std::int64_t value = 0;
        while (n < max && pos_ < text_.size() && is_digit(text_[pos_])) {
            value = value * 10 + (text_[pos_] - '0');
            ++pos_;
            ++n;
        }
        if (n < min) return std::nullopt;
        return value;
    }
    std::size_t digits_ahead() const {
        std::size_t n = 0;
        while (pos_ + n < text_.size() && is_digit(text_[pos_ + n])) ++n;
        return n;
    }

  private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

// A signed year, "-", a month and "-", a day of one or two digits.
std::optional<Day> read_dashed_date(Cursor& in) {
    bool negative = in.take('-');
    if (!negative) in.take('+');
    // With at most six digits, "20240301" is read as 202403 and then fails for lack of a dash,
    // which leaves it to the compact form.
    const auto year = in.number(1, 6);
    if (!year || !in.take('-')) return std::nullopt;
    const auto month = in.number(1, 2);
    if (!month || !in.take('-')) return std::nullopt;
    const auto day = in.number(1, 2);
    if (!day) return std::nullopt;
    return make_day(negative ? -*year : *year, *month, *day);
}

std::optional<Day> compact_date(std::string_view text) {
    // The length has to be checked before the indexing from the end below. Eight to ten digits
    // leave a year of four to six once month and day are taken off.
    if (text.size() < 8) return std::nullopt;
    for (char c : text) {
        if (!is_digit(c)) return std::nullopt;
    }
    if (text.size() > 10) return std::nullopt;
    // The last four digits are month and day, whatever the year's length: "120240301" splits into
    // 12024, 03 and 01.
    const std::string_view year = text.substr(0, text.size() - 4);
    std::int64_t y = 0;
    for (char c : year) y = y * 10 + (c - '0');
    const std::int64_t m = (text[text.size() - 4] - '0') * 10 + (text[text.size() - 3] - '0');
    const std::int64_t d = (text[text.size() - 2] - '0') * 10 + (text[text.size() - 1] - '0');
    return make_day(y, m, d);
}

struct Reading {
    Day day = 0;
    ClockTime time;
    std::optional<std::int32_t> offset;
};

std::optional<std::int32_t> read_offset(Cursor& in, bool allow_z) {
    if (allow_z && (in.take('Z') || in.take('z'))) return 0;
    int sign = 0;
    if (in.take('+'))
        sign = 1;
    else if (in.take('-'))
        sign = -1;
    else
        return std::nullopt;
    const auto hours = in.number(2, 2);
    if (!hours || !in.take(':')) return std::nullopt;
    const auto minutes = in.number(2, 2);
    if (!minutes || *hours > 23 || *minutes > 59) return std::nullopt;
    // "-05:30" gives -1 * (5 * 3600 + 30 * 60) = -19800 seconds.
    return static_cast<std::int32_t>(sign * (*hours * 3600 + *minutes * 60));
}

// A date, a separator (T or a blank), hours and minutes, optional seconds with an optional
// fraction, and an optional offset. RFC 3339 admits Z and needs seconds; the blank-separated
// forms with an offset may leave the seconds out.
std::optional<Reading> read_datetime(std::string_view text) {
    Cursor in(text);
    Reading r;
    const auto day = read_dashed_date(in);
    if (!day) return std::nullopt;
    r.day = *day;
    // This has to be noted before the separator is consumed, since the check on missing seconds at
    // the end depends on it.
    const bool t_separator = in.peek('T') || in.peek('t');
    if (!(in.take('T') || in.take('t') || in.take(' '))) return std::nullopt;
    const auto hour = in.number(2, 2);
    if (!hour || !in.take(':')) return std::nullopt;
    const auto minute = in.number(2, 2);
    if (!minute) return std::nullopt;
    bool has_seconds = false;
    std::optional<std::int64_t> second = 0;
    if (in.take(':')) {
        second = in.number(2, 2);
        if (!second) return std::nullopt;
        has_seconds = true;
        if (in.take('.')) {
            const std::size_t n = in.digits_ahead();
            if (n == 0) return std::nullopt;
            auto digits = in.number(1, n);
            std::int64_t nanos = *digits;
            std::size_t kept = n;
            while (kept > 9) {
                nanos /= 10;
                --kept;
            }
            // Scales a short fraction up to nanoseconds: ".25" is read as 25 with two digits, and
            // seven more factors of ten make it 250000000.
            while (kept < 9) {
                nanos *= 10;
                ++kept;
            }
            r.time.nanos = static_cast<std::uint32_t>(nanos);
        }
    }
    // A second of 60 is refused, so a leap second doesn't parse.
    if (*hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
    r.time.hour = static_cast<unsigned>(*hour);
    r.time.minute = static_cast<unsigned>(*minute);
    r.time.second = static_cast<unsigned>(*second);
    if (!in.done()) {
        // Whatever follows the time must be an offset that reaches the end of the text. Z counts
        // only after seconds, so "2024-03-01 10:00+02:00" is read but "2024-03-01 10:00Z" isn't.
        r.offset = read_offset(in, has_seconds);
        if (!r.offset || !in.done()) return std::nullopt;
        if (t_separator && !has_seconds) return std::nullopt;
    }
    return r;
}

}  // namespace

std::optional<Day> parse_ymd_date(std::string_view text) {
    Cursor in(text);
    auto day = read_dashed_date(in);
    if (!day || !in.done()) return std::nullopt;
    return day;
}

std::optional<Day> parse_date_string(std::string_view text) {
    const std::string_view stripped = text::trim_white_space(text);
    // The whole text is tried before its first ten bytes, so "12024-03-01" keeps its five-digit
    // year instead of being cut short.
    if (auto day = parse_ymd_date(stripped)) return day;
    if (auto day = compact_date(stripped)) return day;
    // The tenth byte must end a character: the next byte is not a UTF-8 continuation byte.
    if (stripped.size() >= 10 && (stripped.size() == 10 || !text::is_utf8_continuation(stripped[10]))) {
        return parse_ymd_date(stripped.substr(0, 10));
    }
    return std::nullopt;
}

std::optional<Instant> parse_datetime_string(std::string_view text, const Zone& zone) {
    const std::string_view stripped = text::trim_white_space(text);
    if (auto r = read_datetime(stripped)) {
        if (r->offset) {
            // The offset is subtracted to get from wall clock to UTC: 12:00 at +02:00 is 10:00
            // UTC.
            const std::int64_t wall =
                r->day * 86400 + r->time.hour * 3600 + r->time.minute * 60 + r->time.second;
            Instant t{wall - *r->offset, r->time.nanos};
            if (!instant_in_range(t)) return std::nullopt;
            return t;
        }
        // This result is final even when it is empty: text that reads as a date-time never falls
        // through to the bare date below.
        return wall_to_instant(r->day, r->time, zone);
    }
    if (auto day = parse_ymd_date(stripped)) return start_of_day(*day, zone);
    return std::nullopt;
}

}  // namespace kiv::dates
