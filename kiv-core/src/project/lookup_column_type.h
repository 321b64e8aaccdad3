#pragma once
// The declared type of a lookup column.

#include <cstdint>
#include <string_view>

#include "kiv-core/src/config/de.h"

namespace kiv {

enum class LookupColumnType : std::uint8_t { string = 0, integer = 1, number = 2, boolean = 3, date = 4 };

// The type whose name equals the text exactly; the error carries no line.
NodeResult<LookupColumnType> variable_type_name(std::string_view text);

}  // namespace kiv
