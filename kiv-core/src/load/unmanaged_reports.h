#pragma once
// `.sql` files under reports/ that no report lists: each becomes a report of its own, warned
// about and held to queries and temporary tables; then the reports are sorted by name.

#include <optional>

#include "kiv-core/src/load/binding.h"
#include "kiv-core/src/load/output_overrides.h"

namespace kiv {

struct LoadContext;

void add_unmanaged_reports(LoadContext& context, BindingSinks& sinks,
                           const std::optional<OutputMap>& default_output);

}  // namespace kiv
