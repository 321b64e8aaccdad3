#pragma once
// The options a plugin declares in its `describe` reply (and the delivery options declared in
// code): the plain records that readers fill and that option checks compare user options with.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace kiv {

// In this order; the keyword is the JSON form.
enum class OptionType : std::uint8_t { string, char_, boolean, integer, number, strings, list, map, any };

// "string", "char", "boolean", "integer", "number", "strings", "list", "map", "any".
std::string_view option_type_keyword(OptionType type);
// The type whose keyword equals the text exactly.
std::optional<OptionType> parse_option_type(std::string_view keyword);
// Every keyword, in the order of the values.
std::span<const std::string_view> option_type_keywords();

struct OptionField {
    std::string name;
    OptionType type = OptionType::string;
    std::string description;
    bool required = false;
    // For display only; never JSON null.
    std::optional<nlohmann::ordered_json> default_;
    std::vector<std::string> choices;
    std::optional<double> min;
    std::optional<double> max;

    // The field with its choices replaced by copies of the texts.
    static OptionField with_choices(OptionField field, const std::vector<std::string_view>& choices);

    bool operator==(const OptionField&) const = default;
};

// The kind of value a connection setting takes; in this order, the keyword is the JSON form.
enum class ConnectionFieldKind : std::uint8_t { string, integer, boolean, path, duration, map };

// "string", "integer", "boolean", "path", "duration", "map".
std::span<const std::string_view> connection_field_kind_keywords();

// One setting of a connection's or destination's profile entry.
struct ConnectionField {
    std::string name;
    std::string description;
    bool required = false;
    bool secret = false;
    // Never JSON null.
    std::optional<nlohmann::ordered_json> default_;
    // The name of a source plugin whose setting of the same name the init wizard proposes.
    std::optional<std::string> same_as_source;
    bool manual = false;
    std::optional<ConnectionFieldKind> kind;
    std::vector<std::string> choices;

    bool operator==(const ConnectionField&) const = default;
};

}  // namespace kiv
