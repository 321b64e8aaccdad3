#pragma once
// What `run`, `compile` and `validate` read alike of their arguments for the run engine: the
// selection text and the request's common fields.

#include <optional>
#include <string>
#include <vector>

#include "kiv-cli/src/args/project_args.h"
#include "kiv-core/src/run/run_request.h"

namespace kiv {

// The `--select` words joined with single blanks when there are some, else the positional
// words; none when both are empty.
std::optional<std::string> selection_text(const std::vector<std::string>& select,
                                          const std::vector<std::string>& positional);

// The fields that every project command fills alike: the target, the variables, the time zone,
// the run date and the scheduled instant.
RunRequest project_request(const ProjectArgs& args);

}  // namespace kiv
