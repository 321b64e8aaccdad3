#pragma once
// Reading a command's parse result into its argument record: the shared steps and their usage
// error texts.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kiv-cli/src/args/enums.h"
#include "kiv-cli/src/args/project_args.h"
#include "lib/cli/matches.h"

namespace kiv {

template <typename T>
using ArgsResult = std::expected<T, std::string>;

ArgsResult<std::string> required_value(const cli::Matches& m, std::string_view id);
std::optional<std::filesystem::path> optional_path(const cli::Matches& m, std::string_view id);
// Every `--var NAME=VALUE` in command-line order.
ArgsResult<std::vector<VarAssignment>> read_vars(const cli::Matches& m);
// `--output text|json`, text when absent.
OutputFormat read_output_format(const cli::Matches& m);

}  // namespace kiv
