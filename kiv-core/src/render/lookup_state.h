#pragma once
// The lookups one Renderer reaches: the tables, shared with every environment of the command,
// and the SQL that ref() made of each for this Renderer, shared by ref() and lookup().

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kiv-core/src/lookups/lookup.h"
#include "kiv-core/src/lookups/lookup_sql.h"
#include "kiv-core/src/render/render_slots.h"
#include "lib/base/result.h"

namespace kiv {

class LookupTables;
class RenderSession;
struct LookupTable;

struct LookupState {
    std::shared_ptr<const LookupTables> tables;
    std::shared_ptr<Locked<std::vector<std::string>>> warnings;
    std::uint64_t inline_max_rows = 200;
    InlineForm inline_form = InlineForm::standard;    // the SQL the connection's engine reads
    std::shared_ptr<const RenderSession> session;     // none without a live connection
    bool inline_loadable = true;                      // RendererOptions::inline_loadable_lookups
    std::shared_ptr<Locked<bool>> varies_by_binding;  // the Renderer's slot
    // Per Renderer, since a lookup loaded through the session is loaded once per Binding.
    Locked<std::map<std::string, std::shared_ptr<const std::string>>> lookup_sql;
};

// The table of the lookup, read on first use; the error names the lookup's file.
base::Result<std::shared_ptr<const LookupTable>> lookup_rows(const LookupState& state,
                                                             const std::string& name);

}  // namespace kiv
