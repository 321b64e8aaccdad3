#pragma once
// Numbers read from text as Python's int() and float() read them, for the `int` and `float`
// filters: surrounding white space, a sign, underscores between digits; a base prefix only
// where the base allows it.

#include <optional>
#include <string_view>

#include "lib/jinja/value.h"

namespace jinja {

// int(text, base): base 0 takes the base from a `0x`, `0o` or `0b` prefix (10 without one);
// bases 2, 8 and 16 accept their own prefix. Nothing for a base outside 0 and 2 to 36, a text
// that is not a whole number in that base, or one outside the integers the engine holds.
std::optional<Int> read_int_text(std::string_view text, Int base);
// float(text): decimal digits with an optional fraction and exponent, or `inf`, `infinity`
// and `nan` in any case. Hexadecimal floats are not read.
std::optional<double> read_float_text(std::string_view text);

}  // namespace jinja
