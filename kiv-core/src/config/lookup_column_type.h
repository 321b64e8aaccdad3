#pragma once
// The declared type of a lookup column and the keyword that names it in a lookup declaration.
// It lives beside the declaration reader because the lookup subsystem reads declarations through
// that reader: a type of its own folder would make the two folders include each other.

#include <cstdint>
#include <string_view>

#include "kiv-core/src/config/de.h"

namespace kiv {

enum class LookupColumnType : std::uint8_t { string = 0, integer = 1, number = 2, boolean = 3, date = 4 };

// The type whose keyword equals the text byte for byte ("string", "integer", "number",
// "boolean", "date"); the error carries no line.
NodeResult<LookupColumnType> parse_lookup_column_type(std::string_view text);

}  // namespace kiv
