/*
 * Finds a lookup's table by name and turns both kinds of failure into a message.
 */
#include "kiv-core/src/render/lookup_state.h"

#include <fmt/format.h>

#include "kiv-core/src/lookups/lookup_table.h"
#include "kiv-core/src/lookups/lookup_tables.h"

namespace kiv {

base::Result<std::shared_ptr<const LookupTable>> lookup_rows(const LookupState& state,
                                                             const std::string& name) {
    // A null pointer means an unknown name; a known lookup gives a result that holds its table or
    // the error.
    const auto* table = state.tables->table(name);
    if (table == nullptr) return base::fail(fmt::format("no lookup `{}` under lookups/", name));
    if (*table) return **table;
    return base::fail(fmt::format("{}: {}", state.tables->lookups().at(name).file.generic_string(),
                                  table->error().message));
}

}  // namespace kiv
