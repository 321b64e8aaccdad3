/*
 * Turns the keywords and key names of a variable declaration into enum values by linear search
 * over fixed tables. Matching is exact, so `Int` is not `int`, and a miss returns an error built
 * from the same table that was searched.
 */
#include "kiv-core/src/config/variable_declaration.h"

#include <string>

namespace kiv {
namespace {

constexpr std::string_view type_names[] = {"string", "int",  "integer", "number", "boolean", "date",
                                           "array",  "list", "map",     "object", "enum"};
// Parallel to type_names: both arrays need the same length and order. For example `list` is at
// index 7, where this table holds array.
constexpr VariableType type_of_name[] = {VariableType::string, VariableType::integer, VariableType::integer,
                                         VariableType::number, VariableType::boolean, VariableType::date,
                                         VariableType::array,  VariableType::array,   VariableType::object,
                                         VariableType::object, VariableType::enum_};
// Must follow the order of VariableField, because the index found is cast to it: `allowed` at 2
// becomes VariableField::allowed.
constexpr std::string_view field_names[] = {"type",     "default", "allowed",   "description",
                                            "required", "pattern", "max_length"};

}  // namespace

NodeResult<VariableType> deserialize_variable_type(const Raw& node, std::uint64_t line) {
    if (node.kind != RawKind::string) return std::unexpected(invalid_type_error(node, line, "a name"));
    for (std::size_t i = 0; i < std::size(type_names); ++i) {
        if (type_names[i] == node.text) return type_of_name[i];
    }
    return std::unexpected(unknown_variant(node.text, type_names));
}

NodeResult<VariableField> variable_field_identifier(std::string_view key) {
    for (std::size_t i = 0; i < std::size(field_names); ++i) {
        if (field_names[i] == key) return static_cast<VariableField>(i);
    }
    return std::unexpected(NodeError{
        std::nullopt, "unknown field `" + std::string(key) + "`, expected " + name_list(field_names)});
}

}  // namespace kiv
