/*
 * Maps option types to their keywords and back through one table indexed by the enum's value, so
 * its order must match the enumerators.
 */
#include "kiv-protocol/src/fields.h"

#include <array>

namespace kiv {

namespace {

constexpr std::array<std::string_view, 9> option_type_keywords{
    "string", "char", "boolean", "integer", "number", "strings", "list", "map", "any"};

}  // namespace

std::string_view option_type_keyword(OptionType type) {
    return option_type_keywords[static_cast<std::size_t>(type)];
}

// The match is exact: "char" gives the enumerator with value 1, while "Char" gives nullopt.
std::optional<OptionType> parse_option_type(std::string_view keyword) {
    for (std::size_t i = 0; i < option_type_keywords.size(); ++i) {
        if (option_type_keywords[i] == keyword) return static_cast<OptionType>(i);
    }
    return std::nullopt;
}

OptionField OptionField::with_choices(OptionField field, const std::vector<std::string_view>& choices) {
    field.choices.assign(choices.begin(), choices.end());
    return field;
}

}  // namespace kiv
