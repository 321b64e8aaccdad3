/*
 * Fills each lookup's table, and its inline SQL per form, on first request, then only reads them.
 * The entry map is complete when the constructor ends, so finding a name needs no lock; a
 * once-flag guards each fill. `table` must have given a loaded table for a name before
 * `inline_sql` is called for it.
 */
#include "kiv-core/src/lookups/lookup_tables.h"

#include "kiv-core/src/lookups/load_lookup_file.h"
#include "kiv-core/src/lookups/lookup_sql.h"

namespace kiv {

LookupTables::LookupTables(std::filesystem::path project_folder, std::map<std::string, Lookup> lookups,
                           LookupFileReader read)
    : project_folder_(std::move(project_folder)), lookups_(std::move(lookups)), read_(std::move(read)) {
    // An Entry holds once-flags, which can't be copied or moved, so the map holds it by pointer.
    for (const auto& [name, lookup] : lookups_) entries_.emplace(name, std::make_unique<Entry>());
}

const base::Result<std::shared_ptr<const LookupTable>>* LookupTables::table(const std::string& name) const {
    auto found = entries_.find(name);
    if (found == entries_.end()) return nullptr;
    Entry& entry = *found->second;
    std::call_once(entry.read, [&] {
        auto table = load_lookup_file(project_folder_, lookups_.at(name), {}, read_);
        if (!table) {
            // A normal return marks the flag done, also on failure; an exception would leave it
            // open for the next caller.
            entry.table = std::unexpected(std::move(table.error()));
            return;
        }
        entry.table = std::make_shared<const LookupTable>(std::move(*table));
    });
    return &entry.table;
}

std::shared_ptr<const std::string> LookupTables::inline_sql(const std::string& name, InlineForm form) const {
    // `at` throws for an undeclared name, where `table` gives null.
    Entry& entry = *entries_.at(name);
    const auto at = static_cast<std::size_t>(form);
    std::call_once(entry.made[at], [&] {
        entry.sql[at] = std::make_shared<const std::string>(lookup_inline_sql(**entry.table, form));
    });
    return entry.sql[at];
}

}  // namespace kiv
