#include "lib/http/retry_after.h"

#include <array>
#include <cstdint>

#include "lib/civil/date.h"
#include "lib/text/digits.h"

namespace http {

namespace {

bool is_printable(std::string_view value) {
    for (char c : value) {
        if (c != '\t' && (c < ' ' || c > '~')) return false;
    }
    return true;
}

std::string_view trim_blanks(std::string_view value) {
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    return value;
}

std::optional<unsigned> month_number(std::string_view name) {
    static constexpr std::array<std::string_view, 12> months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (unsigned i = 0; i < months.size(); ++i) {
        if (months[i] == name) return i + 1;
    }
    return std::nullopt;
}

// "Sun, 06 Nov 1994 08:49:37 GMT": the weekday is not checked against the date.
std::optional<std::int64_t> imf_fixdate_seconds(std::string_view text) {
    if (text.size() != 29 || text.substr(3, 2) != ", " || text[7] != ' ' || text[11] != ' ' ||
        text[16] != ' ' || text[19] != ':' || text[22] != ':' || text.substr(25) != " GMT")
        return std::nullopt;
    const auto day = text::fixed_digits(text, 5, 2);
    const auto month = month_number(text.substr(8, 3));
    const auto year = text::fixed_digits(text, 12, 4);
    const auto hour = text::fixed_digits(text, 17, 2);
    const auto minute = text::fixed_digits(text, 20, 2);
    const auto second = text::fixed_digits(text, 23, 2);
    if (!day || !month || !year || !hour || !minute || !second) return std::nullopt;
    if (*day < 1 || *day > civil::days_in_month(*year, *month) || *hour > 23 || *minute > 59 || *second > 60)
        return std::nullopt;
    const std::int64_t days = civil::days_from_civil(*year, *month, *day);
    return days * 86400 + *hour * 3600 + *minute * 60 + *second;
}

}  // namespace

std::optional<std::chrono::seconds> retry_after_delay(std::string_view value,
                                                      std::chrono::system_clock::time_point now) {
    if (!is_printable(value)) return std::nullopt;
    value = trim_blanks(value);
    std::string_view digits = value;
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (auto seconds = text::decimal_digits(digits)) {
        if (*seconds > static_cast<std::uint64_t>(std::chrono::seconds::max().count())) return std::nullopt;
        return std::chrono::seconds(*seconds);
    }
    const auto date = imf_fixdate_seconds(value);
    if (!date) return std::nullopt;
    const auto until = std::chrono::system_clock::time_point(std::chrono::seconds(*date)) - now;
    if (until <= std::chrono::system_clock::duration::zero()) return std::chrono::seconds(0);
    return std::chrono::ceil<std::chrono::seconds>(until);
}

}  // namespace http
