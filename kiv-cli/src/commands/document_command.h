#pragma once
// The road that `kiv query` and `kiv catalog` share: packages and project, the output file
// chosen, the input file read, the work done, and its one JSON document written to the file.
// Every failure is printed and ends the command with exit code 2; success prints nothing.

#include <filesystem>
#include <functional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "kiv-cli/src/args/output_file_args.h"
#include "kiv-cli/src/args/project_args.h"
#include "kiv-cli/src/output/console_output.h"
#include "kiv-core/src/project/project.h"
#include "lib/base/result.h"

namespace kiv {

// The work on the loaded project and the input file's text.
using DocumentWork = std::function<base::Result<nlohmann::ordered_json>(const Project&, const std::string&)>;

int run_document_command(const ProjectArgs& project_args, const OutputFileArgs& output,
                         const std::filesystem::path& input, const ConsoleOutput& console,
                         const DocumentWork& work);

}  // namespace kiv
