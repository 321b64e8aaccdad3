#pragma once
// `var()` calls of a template text that nothing in reach gives a value: not the Binding's merged
// variables, not the command's `--var` names, and no default in the call.

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "kiv-core/src/config/diagnostics.h"
#include "kiv-core/src/preflight/references.h"

namespace kiv {

// Records `unresolved-var` at `file`, on `base_line` plus the call's line in `text`. The label
// names the Binding ("report `r`" or "report `r`, Set `s`"); `env_var()` calls are not looked at.
void check_var_references(Diagnostics& diagnostics, const OptionalFile& file, std::string_view text,
                          std::uint64_t base_line, const nlohmann::ordered_json& vars,
                          const std::set<std::string, std::less<>>& given_names, std::string_view label);
// The same for the text's calls as `find_var_references` found them, for a text checked for
// many Bindings.
void check_var_references(Diagnostics& diagnostics, const OptionalFile& file,
                          const std::vector<VarReference>& references, std::uint64_t base_line,
                          const nlohmann::ordered_json& vars,
                          const std::set<std::string, std::less<>>& given_names, std::string_view label);

}  // namespace kiv
