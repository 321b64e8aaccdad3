#pragma once
// One template text of the project checked without rendering it: it must compile, its
// `env_var()` calls without a default must name set variables, and it must use no removed name
// and no `run` attribute outside the run context.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "kiv-core/src/config/diagnostics.h"
#include "kiv-core/src/preflight/findings.h"

namespace kiv {

// Every finding is an error at `file`: on `fixed_line` when given, else on `base_line` plus the
// finding's line in the text. A text that doesn't compile gets that finding alone.
void check_template_text(Diagnostics& diagnostics, const OptionalFile& file, std::string_view text,
                         std::uint64_t base_line, std::optional<std::uint64_t> fixed_line);
// The same for a text whose `var()` and `env_var()` calls `find_var_references` has found already.
void check_template_text(Diagnostics& diagnostics, const OptionalFile& file, std::string_view text,
                         const std::vector<VarReference>& var_references, std::uint64_t base_line,
                         std::optional<std::uint64_t> fixed_line);

}  // namespace kiv
