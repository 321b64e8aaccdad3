#pragma once
// The value enumerations of the command line: each value's name (its position is its number)
// and help text, and the typed value that the commands use.

#include <optional>
#include <string_view>
#include <vector>

#include "lib/cli/command.h"
#include "lib/term/color.h"

namespace kiv {

enum class ConsoleLevel { quiet, info, debug };
enum class LogFormat { text, json };
using ColorChoice = term::ColorChoice;
enum class OutputFormat { text, json };
enum class ResourceType { report, source };

std::vector<cli::PossibleValue> console_level_values();
std::vector<cli::PossibleValue> log_format_values();
std::vector<cli::PossibleValue> color_choice_values();
std::vector<cli::PossibleValue> output_format_values();
std::vector<cli::PossibleValue> resource_type_values();

// The value whose name equals the text exactly; none otherwise.
std::optional<ConsoleLevel> parse_console_level(std::string_view text);
std::optional<LogFormat> parse_log_format(std::string_view text);
std::optional<ColorChoice> parse_color_choice(std::string_view text);
std::optional<OutputFormat> parse_output_format(std::string_view text);
std::optional<ResourceType> parse_resource_type(std::string_view text);

}  // namespace kiv
