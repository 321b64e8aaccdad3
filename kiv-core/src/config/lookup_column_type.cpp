/*
 * Finds a keyword's index in the name table and casts it to the enum, so both must keep the same
 * order: "number" stands at 2, the value of `LookupColumnType::number`.
 */
#include "kiv-core/src/config/lookup_column_type.h"

namespace kiv {
namespace {

constexpr std::string_view column_type_names[] = {"string", "integer", "number", "boolean", "date"};

}  // namespace

NodeResult<LookupColumnType> parse_lookup_column_type(std::string_view text) {
    for (std::size_t i = 0; i < std::size(column_type_names); ++i) {
        if (column_type_names[i] == text) return static_cast<LookupColumnType>(i);
    }
    return std::unexpected(unknown_variant(text, column_type_names));
}

}  // namespace kiv
