/*
 * Maps the field enums to their JSON words and back by array index, and builds option fields with
 * choices.
 */
#include "kiv-protocol/src/wire/fields.h"

#include <array>

namespace kiv {

namespace {

// Indexed by OptionType's number, so a new type needs its word at the same position: `char_` is 1
// and reads "char".
constexpr std::array<std::string_view, 9> option_type_words{"string",  "char", "boolean", "integer", "number",
                                                            "strings", "list", "map",     "any"};
constexpr std::array<std::string_view, 6> connection_field_kind_words{"string", "integer",  "boolean",
                                                                      "path",   "duration", "map"};

}  // namespace

std::string_view option_type_keyword(OptionType type) {
    return option_type_words[static_cast<std::size_t>(type)];
}

std::optional<OptionType> parse_option_type(std::string_view keyword) {
    for (std::size_t i = 0; i < option_type_words.size(); ++i) {
        // The comparison is exact, so "Integer" gives none while "integer" at index 3 gives
        // OptionType::integer.
        if (option_type_words[i] == keyword) return static_cast<OptionType>(i);
    }
    return std::nullopt;
}

std::span<const std::string_view> option_type_keywords() { return option_type_words; }

std::span<const std::string_view> connection_field_kind_keywords() { return connection_field_kind_words; }

OptionField OptionField::with_choices(OptionField field, const std::vector<std::string_view>& choices) {
    field.choices.assign(choices.begin(), choices.end());
    return field;
}

}  // namespace kiv
