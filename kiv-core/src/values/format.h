#pragma once
// Number, compact, percent, currency and signed texts by locale, rounding ties away from zero.

#include <optional>
#include <string>
#include <string_view>

#include "kiv-core/src/values/locale.h"

namespace kiv::numbers {

// Decimal digits (an optional minus first) with the separator between groups of three,
// counted from the right: "1234567" gives "1,234,567".
std::string group_digits(std::string_view digits, std::string_view separator);
// decimals: 0 to 12.
std::string format_number(const Locale& locale, double value, int decimals);
std::string strip_fraction_zeros(std::string_view text, char decimal);
std::string format_compact(const Locale& locale, double value, int decimals);
std::string format_percent(const Locale& locale, double value, int decimals);
std::string format_currency(const Locale& locale, double value, std::string_view code, int decimals);
// A formatted text with its sign made explicit: a leading minus becomes U+2212, a text with a
// non-zero digit gets "+".
std::string signed_text(std::string_view text);

// A decimal number as text (white space around it ignored; inf, infinity and nan accepted);
// nothing when the text is not one.
std::optional<double> parse_number_text(std::string_view text);

}  // namespace kiv::numbers
