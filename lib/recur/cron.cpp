#include "lib/recur/cron.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace recur {

namespace {

struct FieldSpec {
    const char* name;
    unsigned smallest;
    unsigned largest;
    std::array<const char*, 12> names;  // names[i] stands for smallest_name + i
    unsigned first_name_value;
};

constexpr std::array<FieldSpec, 5> field_specs{{
    {"minute", 0, 59, {}, 0},
    {"hour", 0, 23, {}, 0},
    {"day-of-month", 1, 31, {}, 0},
    {"month", 1, 12, {"JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"}, 1},
    {"day-of-week", 0, 7, {"SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"}, 0},
}};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::vector<std::string_view> split_fields(std::string_view text) {
    std::vector<std::string_view> fields;
    std::size_t pos = 0;
    while (pos < text.size()) {
        while (pos < text.size() && is_space(text[pos])) ++pos;
        const std::size_t start = pos;
        while (pos < text.size() && !is_space(text[pos])) ++pos;
        if (pos > start) fields.push_back(text.substr(start, pos - start));
    }
    return fields;
}

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool equals_folded(std::string_view text, const char* name) {
    const std::string_view n(name);
    if (text.size() != n.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (upper(text[i]) != n[i]) return false;
    }
    return true;
}

// Decimal digits with an optional leading `+`, fitting in 32 bits.
std::optional<std::uint32_t> read_number(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
        if (value > UINT32_MAX) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

base::Result<unsigned> read_value(std::string_view text, const FieldSpec& spec) {
    for (std::size_t i = 0; i < spec.names.size() && spec.names[i] != nullptr; ++i) {
        if (equals_folded(text, spec.names[i])) return spec.first_name_value + static_cast<unsigned>(i);
    }
    const auto number = read_number(text);
    if (!number) return base::fail("has an invalid value `" + std::string(text) + "`");
    if (*number < spec.smallest || *number > spec.largest) {
        return base::fail("has `" + std::to_string(*number) + "` outside " + std::to_string(spec.smallest) +
                          "-" + std::to_string(spec.largest));
    }
    return *number;
}

// The values of one comma-separated field as bits; bit 0 stands for the value 0.
base::Result<std::uint64_t> read_field(std::string_view field, const FieldSpec& spec) {
    std::uint64_t bits = 0;
    std::size_t pos = 0;
    while (true) {
        const std::size_t comma = field.find(',', pos);
        const std::string_view item =
            field.substr(pos, comma == std::string_view::npos ? field.npos : comma - pos);
        std::string_view range = item;
        std::uint32_t step = 1;
        bool stepped = false;
        if (const std::size_t slash = item.find('/'); slash != std::string_view::npos) {
            range = item.substr(0, slash);
            const auto read = read_number(item.substr(slash + 1));
            if (!read || *read == 0)
                return base::fail("has an invalid step `" + std::string(item.substr(slash + 1)) + "`");
            step = *read;
            stepped = true;
        }
        unsigned low = spec.smallest;
        unsigned high = spec.largest;
        if (range != "*") {
            const std::size_t dash = range.find('-');
            const auto first = read_value(range.substr(0, dash), spec);
            if (!first) return std::unexpected(first.error());
            low = high = *first;
            if (dash != std::string_view::npos) {
                const auto last = read_value(range.substr(dash + 1), spec);
                if (!last) return std::unexpected(last.error());
                if (*last < low) return base::fail("has a backwards range `" + std::string(range) + "`");
                high = *last;
            } else if (stepped) {
                high = spec.largest;
            }
        }
        for (std::uint64_t v = low; v <= high; v += step) bits |= std::uint64_t{1} << v;
        if (comma == std::string_view::npos) break;
        pos = comma + 1;
    }
    return bits;
}

template <std::size_t N>
std::bitset<N> to_bitset(std::uint64_t bits) {
    return std::bitset<N>(bits & ((N == 64) ? ~std::uint64_t{0} : ((std::uint64_t{1} << N) - 1)));
}

bool day_matches(const CronExpression& cron, const Date& date, Day day) {
    const bool by_month_day = cron.month_days[date.day];
    // Cron counts weekdays from Sunday; the calendar from Monday.
    const bool by_weekday = cron.weekdays[(weekday_of(day) + 1) % 7];
    return cron.days == CronDays::MatchBoth ? by_month_day && by_weekday : by_month_day || by_weekday;
}

}  // namespace

base::Result<CronExpression> compile_cron(std::string_view text, CronDays days) {
    const std::vector<std::string_view> fields = split_fields(text);
    if (fields.size() != 5) return base::fail("expected 5 fields, found " + std::to_string(fields.size()));
    std::array<std::uint64_t, 5> bits{};
    for (std::size_t i = 0; i < 5; ++i) {
        auto read = read_field(fields[i], field_specs[i]);
        if (!read) {
            return base::fail(std::string(field_specs[i].name) + " field `" + std::string(fields[i]) + "` " +
                              read.error().message);
        }
        bits[i] = *read;
    }
    // A weekday of 7 is Sunday.
    if (bits[4] & (std::uint64_t{1} << 7)) bits[4] = (bits[4] | 1) & 0x7f;
    CronExpression cron;
    cron.minutes = to_bitset<60>(bits[0]);
    cron.hours = to_bitset<24>(bits[1]);
    cron.month_days = to_bitset<32>(bits[2]);
    cron.months = to_bitset<13>(bits[3]);
    cron.weekdays = to_bitset<7>(bits[4]);
    cron.days = days;
    return cron;
}

std::optional<LocalSeconds> next_cron_time(const CronExpression& cron, LocalSeconds from,
                                           LocalSeconds until) {
    constexpr std::int64_t horizon = 146097 * seconds_per_day;
    from = clamp_local(from);
    until = clamp_local(until);
    const LocalSeconds limit = until - from > horizon ? from + horizon : until;
    // The first whole minute at or after `from`.
    LocalSeconds t = floor_div(from, 60) * 60;
    if (t < from) t += 60;
    while (t <= limit) {
        const Day day = floor_div(t, seconds_per_day);
        const Date date = date_of(day);
        const LocalSeconds day_start = day * seconds_per_day;
        if (!cron.months[date.month]) {
            t = (day - date.day + 1 + month_length(date.year, date.month)) * seconds_per_day;
            continue;
        }
        if (!day_matches(cron, date, day)) {
            t = day_start + seconds_per_day;
            continue;
        }
        const auto in_day = static_cast<unsigned>(t - day_start);
        const unsigned hour = in_day / 3600;
        if (!cron.hours[hour]) {
            t = day_start + (hour + 1) * 3600;
            continue;
        }
        for (unsigned minute = in_day / 60 % 60; minute < 60; ++minute) {
            if (cron.minutes[minute]) {
                const LocalSeconds found = day_start + hour * 3600 + minute * 60;
                return found <= limit ? std::optional(found) : std::nullopt;
            }
        }
        t = day_start + (hour + 1) * 3600;
    }
    return std::nullopt;
}

}  // namespace recur
