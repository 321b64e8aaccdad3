#pragma once
// Python's formatting of values into text: printf-style (the `format` filter and `%`) and
// str.format with its format specifications. Both share one writer of numbers and texts.

#include <cstdint>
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

// str.format: `{}`, `{0}`, `{name}` fields with `.attr` and `[key]` parts, `!r`/`!s`/`!a` and a
// format specification (`{:>8.2f}`), which may hold fields of its own (`{:{width}}`).
std::string brace_format(Interp& in, std::string_view format, const Arguments& args, std::uint32_t line);

// Python's repr of a text: in single quotes (double when it holds only single ones), with
// escapes for the quote, backslash and characters that do not print; `ascii` escapes all
// non-ASCII characters too.
void write_python_repr(std::string& out, std::string_view s, bool ascii = false);

}  // namespace jinja
