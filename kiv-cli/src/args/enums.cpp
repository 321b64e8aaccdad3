/*
 * Keeps the names that the command line accepts for each enumeration and maps a given name back to
 * its typed value. Each parse function searches the same list that its `_values` function offers,
 * so the accepted and the documented names can't drift apart. The link between a name and its
 * enumerator is the position in the list alone.
 */
#include "kiv-cli/src/args/enums.h"

#include <string>

namespace kiv {
namespace {

// Casts the index of the first equal name to E, so E must number its enumerators from 0 in list
// order: `json` is at index 1 of log_format_values and gives LogFormat::json. The comparison is
// case-sensitive.
template <typename E>
std::optional<E> by_position(const std::vector<cli::PossibleValue>& values, std::string_view text) {
    for (std::size_t i = 0; i < values.size(); ++i)
        if (values[i].name == text) return static_cast<E>(i);
    return std::nullopt;
}

}  // namespace

std::vector<cli::PossibleValue> console_level_values() {
    return {{"quiet", "Errors and the final summary only"},
            {"info", "One line per Binding, plus warnings (the default)"},
            {"debug", "Every step: rendering, each statement, formatting, delivery, plugin logs"}};
}

std::vector<cli::PossibleValue> log_format_values() {
    return {{"text", ""}, {"json", "One JSON object per line, for CI and tooling"}};
}

// The order must follow the enumerators of term::ColorChoice, which is declared outside the kiv
// enumerations.
std::vector<cli::PossibleValue> color_choice_values() {
    return {{"auto", ""}, {"always", ""}, {"never", ""}};
}
std::vector<cli::PossibleValue> output_format_values() { return {{"text", ""}, {"json", ""}}; }
std::vector<cli::PossibleValue> resource_type_values() { return {{"report", ""}, {"source", ""}}; }

std::optional<ConsoleLevel> parse_console_level(std::string_view text) {
    return by_position<ConsoleLevel>(console_level_values(), text);
}
std::optional<LogFormat> parse_log_format(std::string_view text) {
    return by_position<LogFormat>(log_format_values(), text);
}
std::optional<ColorChoice> parse_color_choice(std::string_view text) {
    return by_position<ColorChoice>(color_choice_values(), text);
}
std::optional<OutputFormat> parse_output_format(std::string_view text) {
    return by_position<OutputFormat>(output_format_values(), text);
}
std::optional<ResourceType> parse_resource_type(std::string_view text) {
    return by_position<ResourceType>(resource_type_values(), text);
}

}  // namespace kiv
