// Python's int() and float() of a text.

#include "lib/jinja/number_text.h"

#include <cctype>
#include <cstdlib>
#include <limits>
#include <string>

#include "lib/jinja/unicode.h"

namespace jinja {
namespace {

int digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return 99;
}

bool is_decimal(char c) { return c >= '0' && c <= '9'; }

// A sign at `i` is skipped; true when it is `-`.
bool skip_sign(std::string_view s, std::size_t& i) {
    if (i >= s.size() || (s[i] != '+' && s[i] != '-')) return false;
    return s[i++] == '-';
}

// The base a prefix at `i` names (`0x`, `0o`, `0b`, in either case), or 0.
int prefix_base(std::string_view s, std::size_t i) {
    if (i + 1 >= s.size() || s[i] != '0') return 0;
    switch (s[i + 1]) {
        case 'x':
        case 'X':
            return 16;
        case 'o':
        case 'O':
            return 8;
        case 'b':
        case 'B':
            return 2;
        default:
            return 0;
    }
}

// Decimal digits from `i`, with single underscores between them, appended to `out` without the
// underscores; false when there is none.
bool take_digits(std::string_view s, std::size_t& i, std::string& out) {
    std::size_t start = i;
    while (i < s.size()) {
        if (is_decimal(s[i])) {
            out += s[i++];
            continue;
        }
        if (s[i] == '_' && i > start && i + 1 < s.size() && is_decimal(s[i + 1])) {
            ++i;
            continue;
        }
        break;
    }
    return i > start;
}

bool equals_ignoring_case(std::string_view s, std::string_view lower) {
    if (s.size() != lower.size()) return false;
    for (std::size_t i = 0; i < s.size(); ++i)
        if (static_cast<char>(std::tolower(static_cast<unsigned char>(s[i]))) != lower[i]) return false;
    return true;
}

}  // namespace

std::optional<Int> read_int_text(std::string_view text, Int base) {
    if (base != 0 && (base < 2 || base > 36)) return std::nullopt;
    std::string_view s = strip(text);
    std::size_t i = 0;
    bool negative = skip_sign(s, i);
    int named = prefix_base(s, i);
    bool prefixed = named != 0 && (base == 0 || base == named);
    // Base 0 reads a decimal number with a leading zero only when it is all zeros.
    bool zeros_only = base == 0 && !prefixed && i < s.size() && s[i] == '0';
    if (base == 0) base = prefixed ? named : 10;
    if (prefixed) {
        i += 2;
        // One underscore may follow the prefix.
        if (i < s.size() && s[i] == '_') ++i;
    }
    Int value = 0;
    bool any = false;
    for (; i < s.size(); ++i) {
        if (s[i] == '_') {
            if (!any || i + 1 >= s.size() || s[i + 1] == '_') return std::nullopt;
            continue;
        }
        int d = digit_value(s[i]);
        if (d >= base) return std::nullopt;
        if (__builtin_mul_overflow(value, base, &value) || __builtin_add_overflow(value, d, &value))
            return std::nullopt;
        any = true;
    }
    if (!any || (zeros_only && value != 0)) return std::nullopt;
    return negative ? -value : value;
}

std::optional<double> read_float_text(std::string_view text) {
    std::string_view s = strip(text);
    std::size_t i = 0;
    bool negative = skip_sign(s, i);
    std::string_view rest = s.substr(i);
    if (equals_ignoring_case(rest, "inf") || equals_ignoring_case(rest, "infinity"))
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    if (equals_ignoring_case(rest, "nan")) return std::numeric_limits<double>::quiet_NaN();
    std::string digits;
    bool whole = take_digits(s, i, digits);
    bool fraction = false;
    if (i < s.size() && s[i] == '.') {
        digits += s[i++];
        fraction = take_digits(s, i, digits);
    }
    if (!whole && !fraction) return std::nullopt;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        digits += s[i++];
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) digits += s[i++];
        if (!take_digits(s, i, digits)) return std::nullopt;
    }
    if (i != s.size()) return std::nullopt;
    // The text is plain decimal now, which strtod reads as Python does: infinite past the range
    // of doubles, zero below it.
    double d = std::strtod(digits.c_str(), nullptr);
    return negative ? -d : d;
}

}  // namespace jinja
