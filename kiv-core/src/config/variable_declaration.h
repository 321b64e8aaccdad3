#pragma once
// The key names of a variable declaration and the keywords of its `type`.

#include <cstdint>
#include <string_view>

#include "kiv-core/src/config/de.h"
#include "kiv-core/src/config/variable_type.h"

namespace kiv {

enum class VariableField : std::uint8_t {
    type,
    default_,
    allowed,
    description,
    required,
    pattern,
    max_length
};

// Reads the `type` key: aliases `int`, `list`, `object`/`map` fold onto their canonical types.
NodeResult<VariableType> deserialize_variable_type(const Raw& node, std::uint64_t line);

NodeResult<VariableField> variable_field_identifier(std::string_view key);

}  // namespace kiv
