#pragma once
// Three ways to write a float in its shortest round-trip digits, each fixed by where the text
// goes: a JSON lookup value, a workbook cell, an SQL literal.

#include <string>

namespace kiv {

// As a JSON writer shows it: a whole float keeps ".0" (3.0); an exponent for magnitudes from
// 1e16 up and below 1e-5 (1e20, 1e-7, 1.5e-9).
std::string float_text_json(double value);

// Never with an exponent: 1e20 is "100000000000000000000", 0.1 is "0.1", 3.0 is "3".
std::string float_text_plain(double value);

// Plain with at least one digit after the point for zero and magnitudes from 0.0001 up to
// 1e16 ("3.0", "0.0001"), else with a lower-case exponent ("1e16", "1.5e-5", "-2.5e20").
std::string float_text_sql(double value);

}  // namespace kiv
