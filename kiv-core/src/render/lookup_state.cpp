#include "kiv-core/src/render/lookup_state.h"

#include <fmt/format.h>

#include "kiv-core/src/lookups/load_lookup_file.h"
#include "kiv-core/src/lookups/lookup_table.h"

namespace kiv {

base::Result<std::shared_ptr<const LookupTable>> lookup_rows(LookupState& state, const std::string& name) {
    auto declared = state.lookups.find(name);
    if (declared == state.lookups.end())
        return base::fail(fmt::format("no lookup `{}` under lookups/", name));
    auto kept = state.loaded_tables.with([&](auto& tables) -> std::shared_ptr<const LookupTable> {
        auto found = tables.find(name);
        return found == tables.end() ? nullptr : found->second;
    });
    if (kept) return kept;
    // Read without the lock: two renders that need it at once both read it, the later one kept.
    auto table = load_lookup_file(state.project_dir, declared->second);
    if (!table) {
        return base::fail(
            fmt::format("{}: {}", declared->second.file.generic_string(), table.error().message));
    }
    auto shared = std::make_shared<const LookupTable>(std::move(*table));
    state.loaded_tables.with([&](auto& tables) { tables.insert_or_assign(name, shared); });
    return shared;
}

}  // namespace kiv
