/*
 * Declares the two spellings of the output file option and reads them back, each into its own
 * field, so the caller can still tell which one was given.
 */
#include "kiv-cli/src/args/output_file_args.h"

#include "kiv-cli/src/args/arg_builders.h"
#include "kiv-cli/src/args/arg_readers.h"

namespace kiv {

void add_output_file(cli::Command& command) {
    const std::string heading = "Where `kiv query` and `kiv catalog` write their JSON";
    cli::Arg output_file = path_option("output_file", "output-file", "OUTPUT_FILE",
                                       "The JSON file to write, relative to the project directory");
    output_file.heading = heading;
    cli::Arg output_json = path_option("output_json", "output-json", "OUTPUT_JSON",
                                       "Deprecated: the old name of `--output-file` here (elsewhere "
                                       "`--output-json` names a folder). Removed in 0.5");
    output_json.heading = heading;
    command.arg(std::move(output_file));
    command.arg(std::move(output_json));
    // The group refers to the options by id, so these texts must equal the ids given above. It is
    // what ties the two together: neither option is marked required by itself.
    command.groups.push_back({{"output_file", "output_json"}, true});
}

OutputFileArgs read_output_file_args(const cli::Matches& m) {
    return {optional_path(m, "output_file"), optional_path(m, "output_json")};
}

}  // namespace kiv
