#pragma once
// The checks of values that several project files carry, so that each is reported with one code
// and wording; the label says where the value stands ("`timezone`", "report `x`: `locale`").

#include <optional>
#include <string>
#include <string_view>

#include "kiv-core/src/config/diagnostics.h"
#include "kiv-core/src/config/fields.h"

namespace kiv {

// A line of a read value: 0 stands for none.
inline OptionalLine known_line(std::uint64_t line) { return line == 0 ? OptionalLine() : OptionalLine(line); }

// `value` is the text, or none when the value is of another kind. Gives the name when it is an
// IANA time zone; otherwise records `invalid-timezone`.
std::optional<std::string> check_timezone_value(Diagnostics& diagnostics,
                                                const std::optional<std::string>& value,
                                                const OptionalFile& file, OptionalLine line,
                                                std::string_view label);

// Gives the tag when it is a known locale; otherwise records `invalid-locale`.
std::optional<std::string> check_locale_value(Diagnostics& diagnostics,
                                              const std::optional<std::string>& value,
                                              const OptionalFile& file, OptionalLine line,
                                              std::string_view label);

// The text of a given string; a value of another kind records `invalid-field` "`{key}` must be a
// string" at its line.
std::optional<std::string> string_field(Diagnostics& diagnostics, const OptionalFile& file,
                                        const Given<std::string>& value, std::string_view key);

}  // namespace kiv
