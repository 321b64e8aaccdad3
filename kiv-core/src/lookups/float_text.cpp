/*
 * Writes doubles by splitting them into sign, digits and decimal point in `shortest_digits` and
 * joining these again in `plain` or `exponent`. The three public functions differ in when they
 * choose the exponent form and in whether a whole number keeps `.0`.
 */
#include "kiv-core/src/lookups/float_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace kiv {
namespace {

// The value as sign, shortest round-trip digits and the place of the decimal point: value =
// 0.digits x 10^point.
struct Digits {
    bool negative = false;
    std::string digits;
    int point = 0;
};

// Takes the digits from the scientific form: 1.5e-9 comes as `1.5e-09`, which gives digits `15`
// and point -8, one more than the exponent because the point stands before the first digit.
Digits shortest_digits(double value) {
    Digits d;
    d.negative = std::signbit(value);
    char buffer[40];
    const auto end =
        std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::scientific).ptr;
    const std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
    const std::size_t e = text.find('e');
    for (const char c : text.substr(0, e)) {
        if (c != '.') d.digits.push_back(c);
    }
    d.point = std::atoi(std::string(text.substr(e + 1)).c_str()) + 1;
    return d;
}

std::string sign(const Digits& d) { return d.negative ? "-" : ""; }

// Plain decimal text; `fraction` keeps ".0" on a whole number.
std::string plain(const Digits& d, bool fraction) {
    // With digits `15`, point -2 gives `0.0015`, point 4 gives `1500` or `1500.0`, and point 1
    // gives `1.5`.
    const int n = static_cast<int>(d.digits.size());
    if (d.point <= 0) return sign(d) + "0." + std::string(static_cast<std::size_t>(-d.point), '0') + d.digits;
    if (d.point >= n)
        return sign(d) + d.digits + std::string(static_cast<std::size_t>(d.point - n), '0') +
               (fraction ? ".0" : "");
    return sign(d) + d.digits.substr(0, static_cast<std::size_t>(d.point)) + "." +
           d.digits.substr(static_cast<std::size_t>(d.point));
}

std::string exponent(const Digits& d) {
    std::string text = sign(d) + d.digits.substr(0, 1);
    if (d.digits.size() > 1) text.append(".").append(d.digits, 1);
    return text + "e" + std::to_string(d.point - 1);
}

}  // namespace

std::string float_text_json(double value) {
    if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
    const Digits d = shortest_digits(value);
    // 1e15 has point 16 and stays plain, 1e16 has point 17; 1e-5 has point -4 and stays plain,
    // 1e-6 has point -5.
    if (d.point > 16 || d.point <= -5) return exponent(d);
    return plain(d, true);
}

std::string float_text_plain(double value) {
    // The bound is tested first so that the cast fits `long long`. Negative zero comes out as `0`.
    if (std::fabs(value) < 1e15 && value == std::trunc(value))
        return std::to_string(static_cast<long long>(value));
    return plain(shortest_digits(value), false);
}

std::string float_text_sql(double value) {
    // Without this, zero would fall below 1e-4 and be written `0e0`.
    if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
    const double magnitude = std::fabs(value);
    const Digits d = shortest_digits(value);
    if (magnitude >= 1e-4 && magnitude < 1e16) return plain(d, true);
    return exponent(d);
}

}  // namespace kiv
