#pragma once
// `--output-file`, or its deprecated old name `--output-json`, of `query` and `catalog`: exactly
// one is given.

#include <filesystem>
#include <optional>

#include "lib/cli/command.h"
#include "lib/cli/matches.h"

namespace kiv {

struct OutputFileArgs {
    std::optional<std::filesystem::path> output_file;
    std::optional<std::filesystem::path> output_json;
};

void add_output_file(cli::Command& command);
OutputFileArgs read_output_file_args(const cli::Matches& m);

}  // namespace kiv
