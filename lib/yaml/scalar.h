#pragma once
// The program's own resolution of plain scalars, stricter than YAML 1.1: only `true` and `false`
// are booleans, and sexagesimal numbers, octal forms, dates and `1_000` stay text.

#include <string>

#include "lib/yaml/node.h"

namespace yaml {

// Fills kind and value of a plain (unquoted, untagged) scalar from its text, which it keeps:
// - null: empty, `~`, `null`, `Null`, `NULL`;
// - boolean: `true` and `false` in any mix of letter case;
// - integer: decimal digits without a leading zero (`0` itself allowed), with an optional sign;
//   a leading `-` makes it signed; one outside 64 bits is read as the nearest float;
// - float: digits with a point or an exponent (`3.0`, `.5`, `1e3`), and `.inf`, `-.inf`, `.nan`
//   in their YAML spellings; a number past the double range is an infinity, one too small for it
//   a zero, each with its sign;
// - anything else is a string.
Node resolve_plain_scalar(std::string text);

// A quoted or `!!str`-tagged scalar: always a string.
Node string_scalar(std::string text);

}  // namespace yaml
