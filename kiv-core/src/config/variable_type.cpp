/*
 * Names each variable type by using its enum value as an index, so type_texts must keep
 * VariableType's order: object is 6.
 */
#include "kiv-core/src/config/variable_type.h"

#include <cstddef>
#include <iterator>

namespace kiv {
namespace {

constexpr std::string_view type_texts[] = {"string", "integer", "number", "boolean",
                                           "date",   "array",   "object", "enum"};

}  // namespace

std::string_view variable_type_text(VariableType type) { return type_texts[static_cast<std::size_t>(type)]; }

}  // namespace kiv
