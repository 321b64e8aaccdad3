#pragma once
// Shorthands for declaring the kinds of argument the command tree uses.

#include <string>
#include <vector>

#include "lib/cli/command.h"

namespace kiv {

cli::Arg text_option(std::string id, std::string long_name, std::string value_name, std::string help);
// An option whose value is a path: an empty value is refused.
cli::Arg path_option(std::string id, std::string long_name, std::string value_name, std::string help);
cli::Arg list_option(std::string id, char short_name, std::string long_name, std::string value_name,
                     std::string help);
cli::Arg enum_option(std::string id, std::string long_name, std::string value_name, std::string help,
                     std::vector<cli::PossibleValue> values);
cli::Arg positional_list(std::string id, std::string value_name, std::string help);
cli::Arg required_positional(std::string id, std::string value_name, std::string help);
// `-s/--select`, which the selectors of the project commands share.
cli::Arg select_option(std::string help, std::string value_name = "SELECTOR");

}  // namespace kiv
