#pragma once
// Python's formatting of values into text: printf-style (the `format` filter and `%`) and
// str.format with its format specifications. Both share one writer of numbers and texts.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lib/jinja/value.h"

namespace jinja {

class Arguments;
class Interp;

// Widths and precisions above this are refused: they only make a render spin.
inline constexpr std::size_t max_format_field = 100'000;

// `format % values`: `positional` feeds the fields without a name; `named`, when given, feeds
// the `%(name)s` fields (a map argument is both the one positional value and the names).
std::string percent_format(Interp& in, std::string_view format, const List& positional, const Map* named,
                           std::uint32_t line);
// The same appended to `out`, of positional values only, read where the caller holds them.
void append_percent_format(std::string& out, Interp& in, std::string_view format,
                           const Value* const* positional, std::size_t count, std::uint32_t line);

// str.format: `{}`, `{0}`, `{name}` fields with `.attr` and `[key]` parts, `!r`/`!s`/`!a` and a
// format specification (`{:>8.2f}`), which may hold fields of its own (`{:{width}}`).
std::string brace_format(Interp& in, std::string_view format, const Arguments& args, std::uint32_t line);

// |v| * 10^precision rounded half to even, as printf's `%.{precision}f` rounds it, when it fits
// 64 bits and the precision is at most 19.
std::optional<std::uint64_t> rounded_scaled(double v, std::size_t precision);

// What printf's `%.{precision}{type}` writes of a float, for the types e, f and g and their
// capitals.
std::string printf_float(double v, char type, std::size_t precision);

// Python's repr of a text: in single quotes (double when it holds only single ones), with
// escapes for the quote, backslash and characters that do not print; `ascii` escapes all
// non-ASCII characters too.
void write_python_repr(std::string& out, std::string_view s, bool ascii = false);

}  // namespace jinja
