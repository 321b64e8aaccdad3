#pragma once
// The lookup tables of one Renderer, read at most once each, and the SQL that ref() made of
// them, shared by ref() and lookup().

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kiv-core/src/lookups/lookup.h"
#include "kiv-core/src/lookups/lookup_sql.h"
#include "kiv-core/src/render/render_slots.h"
#include "lib/base/result.h"

namespace kiv {

class RenderSession;
struct LookupTable;

struct LookupState {
    std::filesystem::path project_dir;
    std::shared_ptr<Locked<std::vector<std::string>>> warnings;
    std::map<std::string, Lookup> lookups;
    std::uint64_t inline_max_rows = 200;
    InlineForm inline_form = InlineForm::standard;  // the SQL the connection's engine reads
    std::shared_ptr<const RenderSession> session;   // none without a live connection
    Locked<std::map<std::string, std::shared_ptr<const LookupTable>>> loaded_tables;
    Locked<std::map<std::string, std::string>> lookup_sql;
};

// The table of the lookup, read on first use; the error names the lookup's file.
base::Result<std::shared_ptr<const LookupTable>> lookup_rows(LookupState& state, const std::string& name);

}  // namespace kiv
