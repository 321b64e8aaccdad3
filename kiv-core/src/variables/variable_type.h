#pragma once
// The type of a declared variable and the key names of a declaration.

#include <cstdint>
#include <string_view>

#include "kiv-core/src/config/de.h"

namespace kiv {

enum class VariableType : std::uint8_t { string, integer, number, boolean, date, array, object, enum_ };

enum class VariableField : std::uint8_t {
    type,
    default_,
    allowed,
    description,
    required,
    pattern,
    max_length
};

// "string", "integer", "number", "boolean", "date", "array", "object", "enum".
std::string_view variable_type_text(VariableType type);

// Reads the `type` key: aliases `int`, `list`, `object`/`map` fold onto their canonical types.
NodeResult<VariableType> deserialize_variable_type(const Raw& node, std::uint64_t line);

NodeResult<VariableField> variable_field_identifier(std::string_view key);

}  // namespace kiv
