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
// `--project-dir`, defaulting to the current directory.
cli::Arg project_dir_option(std::string help);
cli::Arg with_default(cli::Arg a, std::string value);
cli::Arg required(cli::Arg a);

// The help of `-s/--select`, shared by the commands that select reports.
inline constexpr const char* select_help =
    "What to select (dbt's `--select`): report names, `tag:<tag>`, folder names or dotted folder paths. "
    "Several match any of them: `-s a b`, `-s a,b`, `-s a -s b` (or `\"a;b\"`)";
inline constexpr const char* project_dir_help = "Project directory (default: the current directory)";
inline constexpr const char* target_path_help =
    "The target path (default: $KIV_TARGET_PATH, then `target_path` in kiv_project.yml, then target/)";

}  // namespace kiv
