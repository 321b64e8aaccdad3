#pragma once
// Template names that no longer exist: attributes of `target` and `run` that moved to
// `connection`, `role='source'`, and `run` attributes outside the run context.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kiv-core/src/preflight/findings.h"

namespace kiv {

// A removed name as a message shows it ("target.schema") and what to write instead.
struct Removal {
    std::string found;
    std::string replacement;
};

// Any attribute but `name`, the one that stays.
Removal removed_target_attribute(std::string_view attribute);
// For `run.profile` and `run.source_type`; none for any other attribute.
std::optional<Removal> removed_run_attribute(std::string_view attribute);
// "`{found}` was removed in KIV 0.2: use {replacement}"
std::string removed_name_message(std::string_view found, std::string_view replacement);

// Tag by tag: the `target` findings, then the `run` ones, then `role='source'`. The line of a
// `target` or `run` finding is that of the character before the name.
std::vector<RemovedName> check_removed_names(std::string_view text);

// `run.X` with X outside the run context, and `run.date.Y` with Y no date attribute, named
// "run.X" and "run.date.Y"; `run.profile` and `run.source_type` are left to the check above.
std::vector<NameAtLine> check_run_date_fields(std::string_view text);

}  // namespace kiv
