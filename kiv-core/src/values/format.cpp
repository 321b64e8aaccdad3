/*
 * Turns doubles into locale texts and reads number texts back into doubles. format_number is the
 * base: it rounds, groups the integer digits, sets the locale's decimal sign and adds a minus, and
 * the compact, percent and currency forms build on its result. format_currency and signed_text
 * tell zero from other values by looking for a digit 1 to 9 in the finished text, so a value that
 * rounds to zero counts as zero. The functions share only constant tables and keep no state
 * between calls.
 */
#include "kiv-core/src/values/format.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <utility>

#include <fmt/format.h>

#include "lib/text/white_space.h"

namespace kiv::numbers {

namespace {

constexpr std::string_view minus_sign = "\u2212";

// Looked up by code, so symbols may repeat: `¥` serves both JPY and CNY.
constexpr std::array<std::pair<std::string_view, std::string_view>, 20> currency_symbols{{
    {"EUR", "€"},   {"USD", "$"},   {"GBP", "£"},  {"JPY", "¥"},  {"CNY", "¥"},
    {"INR", "₹"},   {"KRW", "₩"},   {"BRL", "R$"}, {"AUD", "A$"}, {"CAD", "CA$"},
    {"NZD", "NZ$"}, {"MXN", "MX$"}, {"SEK", "kr"}, {"NOK", "kr"}, {"DKK", "kr"},
    {"PLN", "zł"},  {"CZK", "Kč"},  {"ILS", "₪"},  {"TRY", "₺"},  {"ZAR", "R"},
}};

// Must stay in descending order, since format_compact takes the first scale that fits.
constexpr std::array<std::pair<double, char>, 4> compact_scales{{
    {1e12, 'T'},
    {1e9, 'B'},
    {1e6, 'M'},
    {1e3, 'K'},
}};

// round(|x| * 10^decimals) / 10^decimals, ties away from zero (std::round does that).
double rounded_magnitude(double value, int decimals) {
    const double scale = std::pow(10.0, decimals);
    // Rounding before printing matters because fmt rounds an exact tie to even: 2.5 with no
    // decimals would print as 2, while this gives 3.
    return std::round(std::fabs(value) * scale) / scale;
}

bool has_nonzero_digit(std::string_view text) {
    for (char c : text) {
        if (c >= '1' && c <= '9') return true;
    }
    return false;
}

// A code without a row stands for itself, so the result may be a view into the caller's text.
std::string_view symbol_of(std::string_view code) {
    for (const auto& [c, symbol] : currency_symbols) {
        if (c == code) return symbol;
    }
    return code;
}

bool capitals_only(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (c < 'A' || c > 'Z') return false;
    }
    return true;
}

}  // namespace

std::string group_digits(std::string_view digits, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // The test for a minus keeps `-123456` from becoming `-,123,456`.
        if (i > 0 && (digits.size() - i) % 3 == 0 && digits[i - 1] != '-') out += separator;
        out += digits[i];
    }
    return out;
}

// For `de`, 1234.5 with two decimals is printed as `1234.50`, split at the point and joined again
// as `1.234,50`.
std::string format_number(const Locale& locale, double value, int decimals) {
    const double r = rounded_magnitude(value, decimals);
    std::string plain;
    if (std::isnan(r))
        plain = "NaN";
    else if (std::isinf(r))
        plain = "inf";
    else
        plain = fmt::format("{:.{}f}", r, decimals);

    // With no decimals, or for NaN and inf, find gives npos and substr then takes the whole text.
    const std::size_t point = plain.find('.');
    const std::string_view integer = std::string_view(plain).substr(0, point);
    std::string out = std::isfinite(r) ? group_digits(integer, locale.group) : std::string(integer);
    if (point != std::string::npos) {
        out += locale.decimal;
        out += std::string_view(plain).substr(point + 1);
    }
    // The printed text is a magnitude, so the sign comes from value; testing r keeps -0.3 with no
    // decimals at `0` instead of `-0`.
    if (value < 0 && r != 0) out.insert(out.begin(), '-');
    return out;
}

std::string strip_fraction_zeros(std::string_view text, char decimal) {
    // Without a decimal sign the zeros belong to the integer, so `100` must stay as it is.
    if (text.find(decimal) == std::string_view::npos) return std::string(text);
    while (!text.empty() && text.back() == '0') text.remove_suffix(1);
    if (!text.empty() && text.back() == decimal) text.remove_suffix(1);
    return std::string(text);
}

// 1234567 with one decimal gives 0 for T and B, then 1.2 for M, hence `1.2M`; a value that reaches
// no scale is printed in full.
std::string format_compact(const Locale& locale, double value, int decimals) {
    const double scale = std::pow(10.0, decimals);
    for (const auto& [divisor, suffix] : compact_scales) {
        const double q = std::round(std::fabs(value) / divisor * scale) / scale;
        if (q >= 1) {
            return fmt::format("{}{}{}", value < 0 ? "-" : "",
                               strip_fraction_zeros(format_number(locale, q, decimals), locale.decimal),
                               suffix);
        }
    }
    return strip_fraction_zeros(format_number(locale, value, decimals), locale.decimal);
}

std::string format_percent(const Locale& locale, double value, int decimals) {
    const std::string s = format_number(locale, value * 100, decimals);
    return locale.percent_space ? fmt::format("{}{}%", s, nbsp) : fmt::format("{}%", s);
}

std::string format_currency(const Locale& locale, double value, std::string_view code, int decimals) {
    const std::string_view symbol = symbol_of(code);
    // The magnitude is formatted so that the sign can go before the symbol, as in `-$5`.
    const std::string n = format_number(locale, std::fabs(value), decimals);
    // Negative infinity keeps its sign although its text has no digit.
    const bool negative = value < 0 && (has_nonzero_digit(n) || std::isinf(value));
    const std::string_view sign = negative ? "-" : "";
    if (locale.currency_after) return fmt::format("{}{}{}{}", sign, n, nbsp, symbol);
    // A symbol made of letters would run into the digits, so CHF, which has no row, gives `CHF 5`
    // even where the locale sets no space.
    if (locale.currency_space || capitals_only(symbol)) {
        return fmt::format("{}{}{}{}", sign, symbol, nbsp, n);
    }
    return fmt::format("{}{}{}", sign, symbol, n);
}

std::string signed_text(std::string_view text) {
    const std::string_view rest = text::trim_leading_white_space(text);
    if (rest.starts_with('-')) return fmt::format("{}{}", minus_sign, rest.substr(1));
    // Without this case a text that already has U+2212 would get a plus in front, because its
    // digits are non-zero.
    if (rest.starts_with(minus_sign)) return fmt::format("{}{}", minus_sign, rest.substr(minus_sign.size()));
    if (rest.starts_with('+')) return std::string(rest);
    if (has_nonzero_digit(rest)) return fmt::format("+{}", rest);
    return std::string(rest);
}

std::optional<double> parse_number_text(std::string_view text) {
    std::string_view t = text::trim_white_space(text);
    bool negative = false;
    if (t.starts_with('+') || t.starts_with('-')) {
        negative = t.front() == '-';
        t.remove_prefix(1);
    }
    // from_chars takes a minus but no plus, so one sign is removed by hand above; a second one, as
    // in `+-5`, is refused here.
    if (t.empty() || t.front() == '+' || t.front() == '-') return std::nullopt;
    // The grammar is digits, point and exponent, or inf, infinity and nan: no `nan(...)` payload.
    if (t.find('(') != std::string_view::npos) return std::nullopt;
    double value = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    // The whole text must be used up, which rejects `12abc` and `1,234`.
    if (end != t.data() + t.size()) return std::nullopt;
    if (ec == std::errc::invalid_argument) return std::nullopt;
    // An out-of-range text is still a number: it overflows to infinity or underflows to zero.
    if (ec == std::errc::result_out_of_range) value = std::strtod(std::string(t).c_str(), nullptr);
    return negative ? -value : value;
}

}  // namespace kiv::numbers
