#pragma once
// The type of a declared variable and its canonical name.

#include <cstdint>
#include <string_view>

namespace kiv {

enum class VariableType : std::uint8_t { string, integer, number, boolean, date, array, object, enum_ };

// "string", "integer", "number", "boolean", "date", "array", "object", "enum".
std::string_view variable_type_text(VariableType type);

}  // namespace kiv
